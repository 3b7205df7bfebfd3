/*
 * Subtracts a smoothed copy from a spectrum, measures the robust scatter of the residual and keeps
 * the residual only around points that stand out from it. One work array carries two things in
 * turn: the smoothing width for each point, then, after CleanAClear, the copied residuals of the
 * features found. The last pass reads that array to zero the rest, so the smoothing must be
 * finished before the array is reused.
 */
#include "numeric/cross_correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"
#include "numeric/clearing.h"
#include "numeric/smoothing.h"
#include "numeric/vector_stats.h"

namespace vesk {

namespace {

constexpr double kNoFeature = -999.0;

double plain_deviation(Span1<const double> r) {
    const auto n = static_cast<float>(r.size());
    double mean = 0.0;
    for (double v : r) mean += v;
    mean /= n;
    double ss = 0.0;
    for (double v : r) ss += (v - mean) * (v - mean);
    if (r.size() > 1) ss /= static_cast<double>(n - 1.0f);
    return std::sqrt(ss);
}

}  // namespace

// Takes the median first, then the median distance from it, which sets the window of the biweight
// sums. Empty input returns 0, so plain_deviation never divides by a zero count.
double sigmarobust(Span1<const double> r) {
    const int n = r.size();
    if (n < 1) return 0.0;
    double y0 = 0.0;
    Med1_Vector(r, -1.0e10, y0, n, 1, 0);
    Vec1<double> dev(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) dev(i) = std::fabs(r(i) - y0);
    double mad = 0.0;
    Med1_Vector(dev, -1.0e10, mad, n, 1, 0);
    // For normally distributed values MAD / 0.6745 is the standard deviation.
    mad /= 0.6745;
    if (mad == 0.0) return plain_deviation(r);
    double S = 0.0, D = 0.0;
    int kept = 0;
    for (double v : r) {
        const double u = (v - y0) / (6.0 * mad);
        const double w = u * u;
        // Outside the window (1 - w)^4 would grow again, so far outliers must be dropped rather
        // than weighted.
        if (w > 1.0) continue;
        ++kept;
        S += (v - y0) * (v - y0) * std::pow(1.0 - w, 4);
        D += (1.0 - w) * (1.0 - 5.0 * w);
    }
    // With fewer than two points inside the biweight window the scale has
    // no meaning (its denominator is not positive): the plain deviation.
    const double den = D * (D - 1.0);
    if (kept < 2 || !(den > 0.0)) return plain_deviation(r);
    return std::sqrt(static_cast<double>(static_cast<float>(kept)) * S / den);
}

void CrossCorrelation(Span1<const double> o_lambda, Span1<const double> o_fluxes, const std::string& /*redshift*/,
                      double& xc_value1, double& xc_value2, int n, int& xc_count, const std::string& /*arq_outs*/,
                      int iskeepon, int verbose, Span1<double> screened) {
    xc_value1 = xc_value2 = -999.0;
    xc_count = -999;
    if (verbose == 1) {
        say_blank();
        say4("[Cross-Correlation] ---------------------------------- ");
    }
    const int un = std::max(n, 0);
    // Lengths are checked before head() and the final copy; on failure screened stays untouched.
    if (n < 2 || o_lambda.size() < un || o_fluxes.size() < un || (!screened.empty() && screened.size() < un)) {
        problem_terminal(Banner::BAS, {msg38("[CrossCorrelation] too few points")});
        return;
    }
    const auto lam = o_lambda.head(static_cast<std::size_t>(un));
    const auto flux = o_fluxes.head(static_cast<std::size_t>(un));

    Vec1<double> r(static_cast<std::size_t>(un)), f(static_cast<std::size_t>(un), 200.0);
    LOSVDSmooth(lam, flux, lam, r, 0.0, f, 201, n, n, iskeepon, verbose == 1 ? 1 : 0);
    for (int i = 1; i <= un; ++i)
        if (flux(i) > 0.0) r(i) = flux(i) - r(i);
    CleanAClear(f, 1, 0);

    const double sigma = sigmarobust(r);
    const double cut = 6.0 * sigma;
    for (int i = 1; i <= un; ++i) {
        // A point already copied as a neighbour opens no window of its own: strong points at 50
        // and 55 keep 40 to 60, not 40 to 65.
        if (std::fabs(r(i)) > cut && f(i) == kNoFeature) {
            f(i) = r(i);
            for (int k = 1; k <= 10; ++k) {
                if (i - k >= 1) f(i - k) = r(i - k);
                if (i + k <= un) f(i + k) = r(i + k);
            }
        }
        say(ff::listed({lam(i), flux(i), r(i), f(i), sigma}));
    }

    // With no positive flux lmin stays at the largest double, so the edge test below zeroes every
    // point.
    double lmin = std::numeric_limits<double>::max(), lmax = -std::numeric_limits<double>::max();
    for (int i = 1; i <= un; ++i)
        if (flux(i) > 0.0) {
            lmin = std::min(lmin, lam(i));
            lmax = std::max(lmax, lam(i));
        }
    for (int i = 1; i <= un; ++i)
        if (f(i) <= kNoFeature || lam(i) <= lmin + 20.0 || lam(i) >= lmax - 20.0) r(i) = 0.0;
    if (!screened.empty()) std::copy(r.begin(), r.end(), screened.begin());
}

}  // namespace vesk
