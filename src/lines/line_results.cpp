/*
 * Derives the reported values and errors of one fitted line from the optimiser's final population.
 * calculastats builds three blocks of seven values, from the best vector, the population means and
 * the population medians. For each block equivalent_width supplies the width and the local
 * continuum, and flux_error_terms then combines noise, model scatter and population spread into
 * the flux and width errors. The value -999 marks a missing quantity, and a missing equivalent
 * width is left out of the error terms that would need it.
 */
#include "lines/line_results.h"

#include <cmath>

#include "numeric/vector_stats.h"
#include "numeric/stats_renorm.h"

namespace vesk {

namespace {

constexpr double kMedianFloor = -1.0e15;  // every member counts
// The full width at half maximum of a Gaussian is 2 sqrt(2 ln 2) times its sigma.
constexpr double kFwhmToSigma = 2.3548200450309493;

inline double finite_or_missing(double v) { return std::isfinite(v) ? v : -999.0; }

}  // namespace

double medianarray(Span1<const double> values, double threshold, int sort_choice) {
    double median = -999.0;
    Med1_Vector(values, threshold, median, values.size(), sort_choice == 0 ? 0 : 1);
    return median;
}

double equivalent_width(const LineSpectrum& s, double lambda, double sigma, double F, double& C, int& iskeepon) {
    C = -999.0;
    // The continuum is checked from 1 to 3 sigma on either side: centre 5007 and sigma 2 give 5001
    // to 5005 and 5009 to 5013. A negative sigma makes both windows empty, so the width is
    // missing.
    const double rlo = lambda + sigma, rhi = lambda + 3.0 * sigma;
    const double blo = lambda - 3.0 * sigma, bhi = lambda - sigma;
    int nr = 0, nb = 0;
    double sr = 0.0, sb = 0.0;
    for (int i = 1; i <= s.n; ++i) {
        const double x = s.grid(i);
        if (x >= rlo && x <= rhi) {
            ++nr;
            sr += s.continuum(i);
        }
        if (x >= blo && x <= bhi) {
            ++nb;
            sb += s.continuum(i);
        }
    }
    // The counts are tested first, so neither mean divides by zero. On this exit C is still -999.
    if (nr == 0 || nb == 0 || !(sr / nr > 0.0) || !(sb / nb > 0.0)) return -999.0;
    StatsReNorm(s.grid, s.continuum, lambda, C, s.n, iskeepon, 0);
    if (C > 0.0 && F > 0.0) return F / C;
    return -999.0;
}

// Expects block in the order centre, amplitude, width, velocity, offset, flux, equivalent width;
// jA and jsig are the population columns of amplitude and width.
FluxErrorTerms flux_error_terms(const double block[7], double C, int jA, int jsig, const Mat1<double>& popxbest,
                                const GroupFit& g, const LineSpectrum& s, double resolved, int rsorfwhm) {
    FluxErrorTerms t;
    const double lambda = block[0], A = block[1], sigma = block[2], F = block[5], EW = block[6];
    const bool ew_measured = EW != -999.0;

    // The line covers 3 sigma either side of its centre and the noise windows run from 3 to 6
    // sigma. Pixels without positive weight are skipped, and one exactly on an inner edge counts
    // in both windows.
    const double lo = lambda - 3.0 * sigma, hi = lambda + 3.0 * sigma;
    const double blo = lambda - 6.0 * sigma, rhi = lambda + 6.0 * sigma;
    double inv_w = 0.0, y2b = 0.0, y2r = 0.0;
    for (int i = 1; i <= s.n; ++i) {
        const double w = s.weight(i);
        if (!(w > 0.0)) continue;
        const double x = s.grid(i), y = s.flux(i);
        if (x >= lo && x <= hi) {
            ++t.n_line;
            inv_w += 1.0 / w;
        }
        if (x >= blo && x <= lo) {
            ++t.n_blue;
            y2b += y * y;
        }
        if (x >= hi && x <= rhi) {
            ++t.n_red;
            y2r += y * y;
        }
    }
    if (t.n_line == 0 || t.n_blue == 0 || t.n_red == 0) return t;

    // 1/w acts as the variance of a pixel: four pixels of weight 0.25 sum to 16, so S is 4.
    t.S = std::sqrt(inv_w);
    // The scatter is taken about zero, not about the window's mean, so a residual level counts as
    // noise. A single pixel skips the n - 1 divisor, which would be zero.
    const double rms_blue = t.n_blue > 1 ? std::sqrt(y2b / (t.n_blue - 1)) : std::sqrt(y2b);
    const double rms_red = t.n_red > 1 ? std::sqrt(y2r / (t.n_red - 1)) : std::sqrt(y2r);
    t.noise = (rms_blue + rms_red) / 2.0;

    double scatter = 0.0;
    for (int p = 1; p <= g.n; ++p) {
        const double x = g.x_fitted(p);
        if (!(x >= lo && x <= hi && g.w_fitted(p) > 0.0)) continue;
        for (int m = 1; m <= kLinePop; ++m) {
            const double d = g.curves_f(m, p) - g.y_fitted(p);
            scatter += d * d;
        }
    }
    // With 7 line pixels the divisor is 30 * 6 = 180; a single pixel falls back to 30.
    t.sigma_model = std::sqrt(scatter / (t.n_line > 1 ? kLinePop * (t.n_line - 1) : kLinePop));

    // With rsorfwhm 1, resolved is a full width at half maximum; otherwise it is a resolving
    // power, so 5000 / 2000 gives 2.5.
    const double w_inst = rsorfwhm == 1 ? resolved / kFwhmToSigma : lambda / resolved;
    // For S = 2, 7 pixels, EW = 5 and w_inst = 2.5 this is 2 * sqrt(9) = 6.
    t.T = t.S * std::sqrt(t.n_line + (ew_measured ? EW / w_inst : 0.0));

    const double dof = kLinePop - 1;
    // Deviations are taken from the block's own values, not the population mean, so an offset
    // between the two enlarges the spread.
    double var_A = 0.0, var_s = 0.0, cov = 0.0, pop = 0.0;
    for (int m = 1; m <= kLinePop; ++m) {
        const double am = popxbest(m, jA), sm = popxbest(m, jsig);
        var_A += (am - A) * (am - A);
        var_s += (sm - sigma) * (sm - sigma);
        cov += (am - A) * (sm - sigma);
        const double fm = kSqrtTwoPi * am * sm - F;
        pop += fm * fm;
    }
    var_A /= dof;
    var_s /= dof;
    cov /= dof;
    t.sigma_pop = std::sqrt(pop / dof);
    // The absolute covariance can only raise this error, even when amplitude and width are
    // anticorrelated.
    t.sigma_prop = kSqrtTwoPi * std::sqrt(sigma * sigma * var_A + A * A * var_s +
                                          2.0 * std::fabs(A) * std::fabs(sigma) * std::fabs(cov));
    t.sigma_rel = std::fabs(F) * std::sqrt(var_A / (A * A) + var_s / (sigma * sigma));

    // The largest of the three; a term that is not a finite number loses.
    double fit = -1.0;
    for (double term : {t.sigma_pop, t.sigma_prop, t.sigma_rel})
        if (std::isfinite(term) && term > fit) fit = term;
    // fit starts at -1, so a term of zero still counts and only three non-finite terms end here.
    if (fit < 0.0) return t;

    t.sigma_flux = finite_or_missing(
        std::sqrt(t.noise * t.noise + t.T * t.T + fit * fit + t.sigma_model * t.sigma_model));
    // Relative errors of flux and continuum add in quadrature: 0.03 and 0.04 on a width of 10 give
    // 0.5.
    if (ew_measured && t.sigma_flux != -999.0) {
        const double rf = t.sigma_flux / F, rc = t.S / (C * t.n_line);
        t.sigma_ew = finite_or_missing(EW * std::sqrt(rf * rf + rc * rc));
    }
    return t;
}

// Line j counts from 1 and owns three consecutive parameters, so j = 2 reads 4, 5 and 6. rh must
// still hold this group's population, so call it before the next group is fitted.
void calculastats(const ReadHeader& rh, const GroupFit& g, int j, const LineSpectrum& s, double resolved,
                  int rsorfwhm, int& iskeepon, Span1<double> fit, Span1<double> err) {
    // Parameters of the line in the vector: centre, amplitude, width, then
    // the group's velocity and offset; in the order of the block's offsets.
    const int param[5] = {3 * j - 2, 3 * j - 1, 3 * j, g.npar, g.npar - 1};
    for (int b = 1; b <= 3; ++b) {
        double v[7];
        if (b == 1) {
            for (int q = 0; q < 5; ++q) v[q] = rh.best_ind(param[q]);
            v[5] = kSqrtTwoPi * v[1] * v[2];
        } else if (b == 2) {
            double sums[5] = {0, 0, 0, 0, 0};
            for (int q = 0; q < 5; ++q)
                for (int m = 1; m <= kLinePop; ++m) sums[q] += rh.popxbest(m, param[q]);
            for (int q = 0; q < 5; ++q) v[q] = sums[q] / kLinePop;
            // The product of the mean amplitude and the mean width.
            v[5] = sums[1] * sums[2] / (kLinePop * kLinePop) * kSqrtTwoPi;
        } else {
            // Medians are taken per parameter, so together they need not match any single member,
            // and the flux is the product of two medians.
            for (int q = 0; q < 5; ++q) v[q] = medianarray(rh.popxbest.column(param[q]), kMedianFloor, 1);
            v[5] = v[1] * v[2] * kSqrtTwoPi;
        }
        double C = -999.0;
        v[6] = equivalent_width(s, v[0], v[2], v[5], C, iskeepon);
        // Blocks lie end to end, so block 2 starts at element 8 and fit and err each need 21
        // elements.
        const int base = 7 * (b - 1);
        for (int q = 0; q < 7; ++q) fit(base + q + 1) = v[q];

        for (int q = 0; q < 5; ++q) {
            double var = 0.0;
            for (int m = 1; m <= kLinePop; ++m) {
                const double d = rh.popxbest(m, param[q]) - v[q];
                var += d * d;
            }
            err(base + q + 1) = std::sqrt(var / (kLinePop - 1));
        }
        const FluxErrorTerms t = flux_error_terms(v, C, param[1], param[2], rh.popxbest, g, s, resolved, rsorfwhm);
        err(base + off::flux) = t.sigma_flux;
        err(base + off::ew) = t.sigma_ew;
    }
}

}  // namespace vesk
