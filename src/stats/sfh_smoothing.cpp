/*
 * Spreads each history value over the age grid with normalised Gaussian weights, adds up the
 * contributions and rescales the sum to the height of the history.
 */
#include "stats/sfh_smoothing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesk {

void smooth_sfhs(Span1<const double> history, Span1<const double> logages, Span1<double> smoothed,
                 Span1<const double> grid, Span1<const double> fwhm, int n_a, int n_z) {
    std::fill(smoothed.begin(), smoothed.end(), 0.0);
    // Counts are cut to the shortest array involved, so no index below can run past an end.
    n_a = std::clamp(n_a, 0, std::min(history.size(), logages.size()));
    n_z = std::clamp(n_z, 0, std::min({smoothed.size(), grid.size(), fwhm.size()}));
    if (n_z < 1) return;

    constexpr double kFwhmToSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)
    std::vector<double> sigma(static_cast<std::size_t>(n_z)), e(static_cast<std::size_t>(n_z));
    for (int k = 1; k <= n_z; ++k) sigma[static_cast<std::size_t>(k - 1)] = fwhm(k) / kFwhmToSigma;

    for (int j = 1; j <= n_a; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= n_z; ++k) {
            // The width belongs to the grid point, not to the age, so the weights of one age need
            // not form a symmetric curve.
            const double u = (grid(k) - logages(j)) / sigma[static_cast<std::size_t>(k - 1)];
            e[static_cast<std::size_t>(k - 1)] = std::exp(-0.5 * u * u);
            sum += e[static_cast<std::size_t>(k - 1)];
        }
        // Skips an age too far from the grid, where dividing by sum would blow up; the negated
        // test also skips a NaN sum.
        if (!(sum >= 1e-20)) continue;
        for (int k = 1; k <= n_z; ++k) smoothed(k) += e[static_cast<std::size_t>(k - 1)] / sum * history(j);
    }

    double peak = 0.0, hpeak = 0.0;
    for (int k = 1; k <= n_z; ++k) peak = k == 1 ? smoothed(k) : std::max(peak, smoothed(k));
    for (int j = 1; j <= n_a; ++j) hpeak = j == 1 ? history(j) : std::max(hpeak, history(j));
    if (peak >= 1e-20) {
        const double half = 0.5 * hpeak;
        // A peak of 0.2 under a history maximum of 0.6 is scaled by 1.5 to 0.3.
        for (int k = 1; k <= n_z; ++k) smoothed(k) = smoothed(k) / peak * half;
    } else {
        for (int k = 1; k <= n_z; ++k) smoothed(k) = 0.0;
    }
}

}  // namespace vesk
