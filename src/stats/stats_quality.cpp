// Kinematic and extinction summaries of the population, the degrees of
// freedom of the fit, and the chi-square and mean absolute deviation of the
// best solution and of every solution.

#include <algorithm>
#include <vector>

#include "common/messages.h"
#include "numeric/vector_stats.h"
#include "stats/stats_stages.h"

namespace vesk::stats {

// Runs after solution_spectra, which fills the per-solution extinctions, kinematics and models
// read here. The first six calls summarise those arrays. The rest scores the best model and then
// each solution's model against the same observed pixels.
void fit_quality(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), n = std::max(s.nglambda, 0);
    const auto un = static_cast<std::size_t>(n);

    ave_dev_all(s.solutions.stellar_extinction, N, s.stellar_extinction.average, s.stellar_extinction.deviation);
    ave_dev_all(s.solutions.nebular_extinction, N, s.nebular_extinction.average, s.nebular_extinction.deviation);
    ave_dev_all(s.solutions.stellar_velocity, N, s.stellar_velocity.average, s.stellar_velocity.deviation);
    ave_dev_all(s.solutions.stellar_dispersion, N, s.stellar_dispersion.average, s.stellar_dispersion.deviation);
    ave_dev_all(s.solutions.nebular_velocity, N, s.nebular_velocity.average, s.nebular_velocity.deviation);
    ave_dev_all(s.solutions.nebular_dispersion, N, s.nebular_dispersion.average, s.nebular_dispersion.deviation);

    // Usable pixels: positive flux, error and best model.
    std::vector<int> usable;
    usable.reserve(un);
    for (int k = 1; k <= n; ++k)
        if (s.grfluxes(k) > 0.0 && s.grerrors(k) > 0.0 && s.synthesy(k) > 0.0) usable.push_back(k);
    // For 100 usable pixels and 98 parameters d is 3. With 101 parameters it is 0 and stays 0, and
    // with 105 it is -4 and becomes 1. So nleffect is never negative, but the divisions below must
    // still handle 0.
    const int d = static_cast<int>(usable.size()) - s.numparam + 1;
    s.nleffect = d < 0 ? 1 : d;

    // The pixel list was chosen with the best model and is reused for each solution, so all the
    // chi-squares sum over the same pixels. Each listed pixel has a positive error, which keeps
    // the division defined.
    auto chi2_of = [&](auto model) {
        double c = 0.0;
        for (int k : usable) {
            const double r = (s.grfluxes(k) - model(k)) / s.grerrors(k);
            c += r * r;
        }
        return c;
    };
    s.best_chi_square = chi2_of([&](int k) { return s.synthesy(k); });
    s.reduced_chi_square.best = s.nleffect != 0 ? s.best_chi_square / s.nleffect : s.best_chi_square;
    s.solutions.chi_square.assign(static_cast<std::size_t>(N), 0.0);
    s.solutions.reduced_chi_square.assign(static_cast<std::size_t>(N), 0.0);
    for (int i = 1; i <= N; ++i) {
        s.solutions.chi_square(i) = chi2_of([&](int k) { return s.solutions.model(i, k); });
        s.solutions.reduced_chi_square(i) =
            s.nleffect >= 1 ? s.solutions.chi_square(i) / s.nleffect : s.solutions.chi_square(i);
    }
    ave_dev_all(s.solutions.reduced_chi_square, N, s.reduced_chi_square.average, s.reduced_chi_square.deviation);

    // Mean absolute deviations; with no degree of freedom they divide by 1,
    // as the reduced chi-square does.
    const int divisor = s.nleffect != 0 ? s.nleffect : 1;
    // Unlike the chi-square, the deviations receive all n pixels, not just the usable ones. The
    // three arrays must hold at least n values for first(un) to be valid.
    const std::span<const double> obs = s.grfluxes.span().first(un), err = s.grerrors.span().first(un);
    s.mean_absolute_deviation.best = ave_abs_dev(obs, s.synthesy.span().first(un), err, n, divisor);
    s.solutions.mean_absolute_deviation.assign(static_cast<std::size_t>(N), 0.0);
    std::vector<double> model(un);
    for (int i = 1; i <= N; ++i) {
        // Row i is copied into a zero-based contiguous buffer, reused for each solution, because
        // ave_abs_dev takes its model in that form.
        for (int k = 1; k <= n; ++k) model[static_cast<std::size_t>(k - 1)] = s.solutions.model(i, k);
        s.solutions.mean_absolute_deviation(i) = ave_abs_dev(obs, model, err, n, divisor);
    }
    ave_dev_all(s.solutions.mean_absolute_deviation, N, s.mean_absolute_deviation.average,
                s.mean_absolute_deviation.deviation);

    if (s.verbose2 == 1) {
        say4("... Statistics computed");
        echo_tag("[OpenVESKstatistics]");
    }
}

}  // namespace vesk::stats
