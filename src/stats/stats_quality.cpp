// Kinematic and extinction summaries of the population, the degrees of
// freedom of the fit, and the chi-square and mean absolute deviation of the
// best solution and of every solution.

#include <algorithm>
#include <vector>

#include "common/messages.h"
#include "numeric/vector_stats.h"
#include "stats/stats_stages.h"

namespace vesk::stats {

void fit_quality(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), n = std::max(s.nglambda, 0);
    const auto un = static_cast<std::size_t>(n);

    ave_dev_all(s.gext_ind, N, s.gextbave, s.gextbdev);
    ave_dev_all(s.gneb_ind, N, s.gnebbave, s.gnebbdev);
    ave_dev_all(s.v0sysind, N, s.v0_b_ave, s.v0_b_dev);
    ave_dev_all(s.vdsysind, N, s.vd_b_ave, s.vd_b_dev);
    ave_dev_all(s.v0nebind, N, s.v0_bnave, s.v0_bndev);
    ave_dev_all(s.vdnebind, N, s.vd_bnave, s.vd_bndev);

    // Usable pixels: positive flux, error and best model.
    std::vector<int> usable;
    usable.reserve(un);
    for (int k = 1; k <= n; ++k)
        if (s.grfluxes(k) > 0.0 && s.grerrors(k) > 0.0 && s.synthesy(k) > 0.0) usable.push_back(k);
    const int d = static_cast<int>(usable.size()) - s.numparam + 1;
    s.nleffect = d < 0 ? 1 : d;

    auto chi2_of = [&](auto model) {
        double c = 0.0;
        for (int k : usable) {
            const double r = (s.grfluxes(k) - model(k)) / s.grerrors(k);
            c += r * r;
        }
        return c;
    };
    s.chi2bval = chi2_of([&](int k) { return s.synthesy(k); });
    s.chi2bred = s.nleffect != 0 ? s.chi2bval / s.nleffect : s.chi2bval;
    s.chi2_val.assign(static_cast<std::size_t>(N), 0.0);
    s.chi2_red.assign(static_cast<std::size_t>(N), 0.0);
    for (int i = 1; i <= N; ++i) {
        s.chi2_val(i) = chi2_of([&](int k) { return s.gindivid(i, k); });
        s.chi2_red(i) = s.nleffect >= 1 ? s.chi2_val(i) / s.nleffect : s.chi2_val(i);
    }
    ave_dev_all(s.chi2_red, N, s.chi2bave, s.chi2bdev);

    // Mean absolute deviations; with no degree of freedom they divide by 1,
    // as the reduced chi-square does.
    const int divisor = s.nleffect != 0 ? s.nleffect : 1;
    const std::span<const double> obs = s.grfluxes.span().first(un), err = s.grerrors.span().first(un);
    s.adevbval = ave_abs_dev(obs, s.synthesy.span().first(un), err, n, divisor);
    s.adev_val.assign(static_cast<std::size_t>(N), 0.0);
    std::vector<double> model(un);
    for (int i = 1; i <= N; ++i) {
        for (int k = 1; k <= n; ++k) model[static_cast<std::size_t>(k - 1)] = s.gindivid(i, k);
        s.adev_val(i) = ave_abs_dev(obs, model, err, n, divisor);
    }
    ave_dev_all(s.adev_val, N, s.adevbave, s.adevbdev);

    if (s.verbose2 == 1) {
        say4("... Statistics computed");
        echo_tag("[OpenVESKstatistics]");
    }
}

}  // namespace vesk::stats
