#include "prep/det_redshift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"
#include "numeric/clearing.h"
#include "numeric/lsq_fit.h"
#include "numeric/rebinning.h"
#include "numeric/smoothing.h"
#include "numeric/vector_stats.h"
#include "prep/grid_index.h"
#include "prep/line_templates.h"
#include "prep/redshift_plot.h"

namespace vesk {

namespace {

constexpr double c_kms = kSpeedOfLight;

// A line table: centres (Å), half-widths (Å), strengths.
struct LineTable {
    std::vector<double> centre, half, strength;
};

// Pairs of neighbouring whole-Ångström centres whose strengths add to 1
// stand for one line lying between them.
const LineTable& emission_lines() {
    static const LineTable t{
        {3727.5, 3970.0, 4102.0, 4340.0, 4341.0, 4861.0, 4862.0, 4958.0, 4959.0, 5006.0, 5007.0, 6548.0, 6549.0,
         6562.0, 6563.0, 6583.0, 6584.0, 6716.0, 6717.0, 6730.0, 6731.0, 7135.0, 7751.0, 8137.0, 8617.0},
        {1.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5},
        {1.0, 1.0, 1.0, 0.55, 0.45, 0.68, 0.32, 0.08, 0.92, 0.15, 0.85, 0.94, 0.06, 0.22, 0.78, 0.61, 0.39, 0.58,
         0.42, 0.22, 0.78, 1.0, 1.0, 1.0, 1.0}};
    return t;
}

const LineTable& post_starburst_lines() {
    static const LineTable t{{3770.5, 3797.5, 3835.5, 3888.5, 3970.0, 4102.0, 4340.5, 4861.5, 6562.0, 6563.0, 8498.0,
                              8542.0, 8662.0},
                             {0.5, 0.5, 0.5, 0.5, 1.0, 1.0, 0.5, 1.5, 0, 0, 0.5, 0.5, 0.5},
                             {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.22, 0.78, 1.0, 1.0, 1.0}};
    return t;
}

// Ca II K and H, the Na I D doublet (one row of strength 2 at the middle
// of its two lines), Mg I b and the Ca II triplet, at their wavelengths in
// air like every other line of the program: the Ca II H and K and Mg b
// lines at their wavelengths in vacuum, and Na D at D1 alone, would put an
// absorption-line galaxy 60 to 150 km/s too low.
const LineTable& absorption_lines() {
    static const LineTable t{{3933.66, 3968.47, 5892.94, 5167.32, 5172.68, 5183.60, 8498.0, 8542.0, 8662.0},
                             {0.5, 0.5, 0.5, 0.5, 0.5, 0, 0.5, 0.5, 0.5},
                             {1.0, 1.0, 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}};
    return t;
}

// Night-sky lines of the observed frame, Å.
constexpr double kSkyLines[] = {5578.5, 5894.6, 6301.7, 7246.0};

// A fine profile of more points than this is not laid out: the grid peak stands.
constexpr double kMaxFinePoints = 100000.0;
// More trial velocities than this are no search a run can finish.
constexpr double kMaxVelocities = 1.0e7;

// ---- Absorption features ------------------------------------------------------
// The absorption and post-starburst templates meet lines that the stars
// broaden: the relative depth below a running-median continuum (window
// +-kContinuumKms), weighted by its inverse noise variance (a robust local
// scale of its pixel-to-pixel scatter), is smoothed with a Gaussian of each
// trial width (kTrialWidths, each combined with the instrumental sigma) and
// read at the redshifted line centres. Weighted depths are held within
// +-kDepthClip noise sigmas, so that no single feature (a sky residual, a
// pixel the hot-pixel test left) decides.
constexpr double kContinuumKms = 4000.0;
constexpr double kNoiseWindow = 100;  // pixels on either side for the local noise
constexpr double kTrialWidths[] = {100.0, 200.0, 350.0};
constexpr double kDepthClip = 10.0;
// The noise of a depth is taken as at least kDepthFloor: beyond a S/N of
// 100 what is left is the spectrum's own structure (a continuum that no
// median follows exactly), which must not weigh as if it were signal.
constexpr double kDepthFloor = 0.01;

// ---- Significance ---------------------------------------------------------------
// Each correlation is measured in robust sigmas of its values at wrong
// redshifts: kNullLags trial velocities spread over at least kNullSpan
// km/s around the searched range, their median and 1.4826 times their
// median absolute deviation. The template whose peak stands highest in
// those units decides the kind of spectrum.
constexpr int kNullLags = 400;
constexpr double kNullSpan = 30000.0;

// ---- A redshift that cannot be decided ---------------------------------------------
// Uncertain when the best peak does not stand kMargin sigmas above what the
// best of the wrong redshifts of the range reaches by chance
// (sqrt(2 ln N), N the range in steps of kSeparation, at least 2: about 3.1
// for 35,000 km/s, 1.4 for 800 km/s); when the best other peak (the highest
// value of a correlation within kSeparation of itself, more than
// kSeparation and more than two widths of the fitted peak from the best,
// or a value of the null sample outside the range) reaches kRunnerUp of it;
// or when the best peak lies at either end of the searched range (it may
// lie beyond).
constexpr double kMargin = 3.0;
constexpr double kSeparation = 300.0;
constexpr double kRunnerUp = 0.8;

void paint(Span1<const double> lam, Span1<double> tmpl, int n, const LineTable& t, int near_pts, int iskeepon) {
    SimulateELs(lam, tmpl, n, t.centre, t.strength, t.half, static_cast<int>(t.centre.size()), near_pts, iskeepon,
                0);
}

// Index of the largest of a(1 .. n), the first on ties (1 when n < 1).
int first_max(Span1<const double> a, int n) {
    int best = 1;
    for (int i = 2; i <= n; ++i)
        if (a(i) > a(best)) best = i;
    return best;
}

// Sum of tmpl(k) * s(k) over the pixels where the template is painted (the
// other terms are zero); the order of the terms is that of the grid.
double correlate(const std::vector<int>& painted, Span1<const double> tmpl, Span1<const double> s) {
    double sum = 0.0;
    for (int k : painted) sum += tmpl(k) * s(k);
    return sum;
}

std::vector<int> painted_pixels(Span1<const double> tmpl, int n) {
    std::vector<int> k;
    for (int i = 1; i <= n; ++i)
        if (tmpl(i) != 0.0) k.push_back(i);
    return k;
}

double sample_std(Span1<const double> a, int n) {
    double mn, mx, ave, sd, var, sum;
    Stats_Array(a, mn, mx, ave, sd, var, sum, n, 0);
    return sd;
}

double sample_min(Span1<const double> a, int n) {
    double mn, mx, ave, sd, var, sum;
    Stats_Array(a, mn, mx, ave, sd, var, sum, n, 0);
    return mn;
}

// The band-pass filtered spectrum (steps of the search 3 to 7): narrow
// features left, zero outside the usable range. Returns sigma of the
// filtered values inside the range, and the range.
double band_pass(Span1<const double> lam, Span1<const double> flux, int n, double deltalbd, int ni_gauss,
                 int iskeepon, Vec1<double>& filtered, double& range_lo, double& range_hi) {
    double pos_lo, pos_hi;
    grid::positive_range(lam, flux, n, pos_lo, pos_hi);
    double lo = pos_lo + 3.0 * deltalbd, hi = pos_hi - 3.0 * deltalbd;

    Vec1<double> smooth(static_cast<std::size_t>(n), 0.0), diff(static_cast<std::size_t>(n), 0.0);
    filtered.assign(static_cast<std::size_t>(n), 0.0);
    const double s1 = deltalbd / 2.35;
    Smooth_Lamb(lam, flux, smooth, s1, ni_gauss, n, iskeepon, 0);
    for (int k = 1; k <= n; ++k) diff(k) = flux(k) - smooth(k);
    const double s2 = static_cast<double>(0.4f) * s1;
    Smooth_Lamb(lam, diff, filtered, s2, ni_gauss, n, iskeepon, 0);
    for (int k = 1; k <= n; ++k)
        if (!(lo <= lam(k) && lam(k) <= hi) || !(flux(k) > 0.0)) filtered(k) = 0.0;

    // Night-sky residuals: bridged by the mean level of their two sides.
    for (double sky : kSkyLines) {
        if (!(sky - 20.0 <= hi && sky + 20.0 >= lo)) continue;
        const grid::Range red = grid::closed(lam, sky - 20.0, sky - 10.0);
        const grid::Range blue = grid::closed(lam, sky + 10.0, sky + 20.0);
        if (red.empty() || blue.empty()) continue;
        double sr = 0.0, sb = 0.0;
        for (int k = red.lo; k <= red.hi; ++k) sr += filtered(k);
        for (int k = blue.lo; k <= blue.hi; ++k) sb += filtered(k);
        const double level = (sr / red.count() + sb / blue.count()) / 2.0;
        const grid::Range mid = grid::closed(lam, sky - 10.0, sky + 10.0);
        for (int k = mid.lo; k <= mid.hi; ++k) filtered(k) = level;
    }

    // No positive flux, or a spectrum narrower than six resolutions: the
    // range is taken from the ends of the grid.
    if (hi < lo) {
        lo = lam(1) + 3.0 * deltalbd;
        hi = lam(n) - 3.0 * deltalbd;
    }
    std::vector<double> r0fluxes;
    for (int k = 1; k <= n; ++k)
        if (lo <= lam(k) && lam(k) <= hi) r0fluxes.push_back(filtered(k));
    const double sigma = sample_std(r0fluxes, static_cast<int>(r0fluxes.size()));
    for (int k = 1; k <= n; ++k)
        if (!(lo <= lam(k) && lam(k) <= hi)) filtered(k) = 0.0;
    range_lo = lo;
    range_hi = hi;
    return sigma;
}

// Median of v (its order changes); 0 for none.
double median_of(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2 == 1) return *mid;
    return 0.5 * (*mid + *std::max_element(v.begin(), mid));
}

// Median and 1.4826 times the median absolute deviation: the centre and
// sigma of a normal distribution, unmoved by a few values far out.
struct Robust {
    double centre = 0.0, scale = 0.0;
};
// A sample of which most values are equal (a correlation of sparse
// features, 0 at most wrong redshifts) has no median absolute deviation:
// the scale is then the standard deviation of the values between the 2nd
// and the 98th percentile (the larger of the two is taken), and when that
// is 0 too (a spectrum of one feature), that of all of them.
Robust robust(std::vector<double> v) {
    Robust r;
    if (v.empty()) return r;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    r.centre = n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    const std::size_t cut = n / 50;
    double sum = 0.0, sum2 = 0.0;
    for (std::size_t i = cut; i < n - cut; ++i) {
        sum += v[i];
        sum2 += v[i] * v[i];
    }
    const double m = static_cast<double>(n - 2 * cut);
    const double trimmed = m > 1.0 ? std::sqrt(std::max(0.0, (sum2 - sum * sum / m) / (m - 1.0))) : 0.0;
    double all = 0.0;  // a single feature met at few wrong redshifts: the plain deviation
    for (double x : v) all += (x - r.centre) * (x - r.centre);
    for (double& x : v) x = std::fabs(x - r.centre);
    r.scale = std::max(1.4826 * median_of(v), trimmed);
    if (!(r.scale > 0.0) && n > 1) r.scale = std::sqrt(all / static_cast<double>(n - 1));
    return r;
}

// The median of a(lo .. hi) (clamped to 1 .. n).
double window_median(Span1<const double> a, int n, int lo, int hi, std::vector<double>& work) {
    lo = std::max(lo, 1);
    hi = std::min(hi, n);
    work.assign(a.begin() + (lo - 1), a.begin() + hi);
    return median_of(work);
}

// A robust local scale of d(1 .. n) at every pixel: 1.4826 times the median
// absolute value over +-kNoiseWindow pixels, taken at nodes kNoiseWindow
// apart and held from one node halfway to the next. Only pixels with
// use(k) count; a node without any keeps the scale of its neighbour.
std::vector<double> local_scale(Span1<const double> d, int n, const std::vector<char>& use) {
    const int w = static_cast<int>(kNoiseWindow);
    std::vector<double> node_scale, work, scale(static_cast<std::size_t>(n), 0.0);
    for (int c = 1; c <= n; c += w) {
        work.clear();
        for (int k = std::max(1, c - w); k <= std::min(n, c + w); ++k)
            if (use[static_cast<std::size_t>(k - 1)] != 0) work.push_back(std::fabs(d(k)));
        node_scale.push_back(work.empty() ? -1.0 : 1.4826 * median_of(work));
    }
    for (std::size_t j = 1; j < node_scale.size(); ++j)
        if (node_scale[j] < 0.0) node_scale[j] = node_scale[j - 1];
    for (std::size_t j = node_scale.size() - 1; j-- > 0;)
        if (node_scale[j] < 0.0) node_scale[j] = node_scale[j + 1];
    for (int k = 1; k <= n; ++k) {
        const auto j = static_cast<std::size_t>(std::lround(static_cast<double>(k - 1) / w));
        scale[static_cast<std::size_t>(k - 1)] = std::max(node_scale[std::min(j, node_scale.size() - 1)], 0.0);
    }
    return scale;
}

// The weighted relative depths of the absorption features (see
// kContinuumKms) between lo and hi, 0 elsewhere and around the night-sky
// lines.
std::vector<double> weighted_depths(Span1<const double> lam, Span1<const double> flux, int n, double lo, double hi,
                                    double deltalbd) {
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    if (n < 3) return x;
    std::vector<char> use(static_cast<std::size_t>(n), 0);
    for (int k = 1; k <= n; ++k) use[static_cast<std::size_t>(k - 1)] = lo <= lam(k) && lam(k) <= hi && flux(k) > 0.0;

    // Continuum: running medians at nodes a quarter window apart in
    // ln(lambda), joined by straight lines.
    const double half = kContinuumKms / c_kms;
    std::vector<double> node_ln, node_value, work;
    const double ln_lo = std::log(std::max(lo, lam(1))), ln_hi = std::log(std::min(hi, lam(n)));
    if (!(ln_hi > ln_lo)) return x;
    for (double t = ln_lo; t <= ln_hi + 0.25 * half; t += 0.25 * half) {
        const double a = std::exp(t - half), b = std::exp(t + half);
        const grid::Range r = grid::closed(lam, a, b);
        work.clear();
        for (int k = r.lo; k <= r.hi; ++k)
            if (use[static_cast<std::size_t>(k - 1)] != 0) work.push_back(flux(k));
        if (work.empty()) continue;
        node_ln.push_back(t);
        node_value.push_back(median_of(work));
    }
    if (node_ln.empty()) return x;
    Vec1<double> depth(static_cast<std::size_t>(n), 0.0), diff(static_cast<std::size_t>(n), 0.0);
    std::size_t j = 0;
    for (int k = 1; k <= n; ++k) {
        if (use[static_cast<std::size_t>(k - 1)] == 0) continue;
        const double t = std::log(lam(k));
        while (j + 1 < node_ln.size() && node_ln[j + 1] < t) ++j;
        double c = node_value[j];
        if (j + 1 < node_ln.size() && t > node_ln[j]) {
            const double f = (t - node_ln[j]) / (node_ln[j + 1] - node_ln[j]);
            c = node_value[j] + f * (node_value[j + 1] - node_value[j]);
        }
        if (c > 0.0) depth(k) = (c - flux(k)) / c;
        else use[static_cast<std::size_t>(k - 1)] = 0;
    }
    // Noise: the scatter of each depth about the mean of the depths a
    // resolution away on either side, far enough apart to be independent
    // in a copy resampled onto a finer grid.
    const double step = (lam(n) - lam(1)) / (n - 1);
    const int lag = std::clamp(step > 0.0 ? static_cast<int>(std::lround(deltalbd / step)) : 1, 1, std::max(1, n / 4));
    for (int k = 1 + lag; k <= n - lag; ++k)
        if (use[static_cast<std::size_t>(k - 1)] != 0)
            diff(k) = depth(k) - 0.5 * (depth(k - lag) + depth(k + lag));
    const std::vector<double> sigma = local_scale(diff, n, use);
    for (int k = 1; k <= n; ++k) {
        const double s = std::max(sigma[static_cast<std::size_t>(k - 1)], kDepthFloor);
        if (use[static_cast<std::size_t>(k - 1)] == 0) continue;
        x[static_cast<std::size_t>(k - 1)] = std::clamp(depth(k) / s, -kDepthClip, kDepthClip) / s;
    }
    for (double sky : kSkyLines) {
        const grid::Range mid = grid::closed(lam, sky - 10.0, sky + 10.0);
        for (int k = mid.lo; k <= mid.hi; ++k) x[static_cast<std::size_t>(k - 1)] = 0.0;
    }
    return x;
}

// x smoothed with a Gaussian of sigma sqrt(width^2 + instrumental^2) in
// velocity (the instrumental sigma from deltalbd, FWHM in Å), the kernel
// cut at four sigmas and normalised where it is cut by the ends. The grid
// is taken as uniform; the kernel is made once per block of pixels.
std::vector<double> matched_filter(Span1<const double> lam, const std::vector<double>& x, int n, double width,
                                   double deltalbd) {
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    if (n < 2) return out;
    const double step = (lam(n) - lam(1)) / (n - 1);
    if (!(step > 0.0)) return out;
    constexpr int kBlock = 128;
    std::vector<double> kernel;
    for (int b = 1; b <= n; b += kBlock) {
        const int e = std::min(n, b + kBlock - 1);
        const double lc = 0.5 * (lam(b) + lam(e));
        const double inst = deltalbd / 2.3548;
        const double s_pix = std::sqrt(std::pow(lc * width / c_kms, 2) + inst * inst) / step;
        const int reach = std::min(n, static_cast<int>(std::ceil(4.0 * s_pix)));
        kernel.resize(static_cast<std::size_t>(reach) + 1);
        for (int m = 0; m <= reach; ++m) kernel[static_cast<std::size_t>(m)] = std::exp(-0.5 * m * m / (s_pix * s_pix));
        for (int k = b; k <= e; ++k) {
            double sum = 0.0, weight = 0.0;
            const int lo = std::max(1, k - reach), hi = std::min(n, k + reach);
            for (int j = lo; j <= hi; ++j) {
                const double g = kernel[static_cast<std::size_t>(std::abs(j - k))];
                sum += g * x[static_cast<std::size_t>(j - 1)];
                weight += g;
            }
            out[static_cast<std::size_t>(k - 1)] = sum / weight;
        }
    }
    return out;
}

// sum_k strength_k D(centre_k (1 + z)) over the lines that fall on the
// grid, D joined by straight lines.
double line_sum(const LineTable& t, Span1<const double> lam, const std::vector<double>& D, int n, double z) {
    double sum = 0.0;
    for (std::size_t k = 0; k < t.centre.size(); ++k) {
        const double at = t.centre[k] * (1.0 + z);
        if (!(at >= lam(1) && at <= lam(n))) continue;
        const int j = std::min(static_cast<int>(std::upper_bound(lam.begin(), lam.begin() + n, at) - lam.begin()), n);
        const int i = std::max(j - 1, 1);
        const double f = lam(j) > lam(i) ? (at - lam(i)) / (lam(j) - lam(i)) : 0.0;
        sum += t.strength[k] * (D[static_cast<std::size_t>(i - 1)] +
                                f * (D[static_cast<std::size_t>(j - 1)] - D[static_cast<std::size_t>(i - 1)]));
    }
    return sum;
}

// The trial velocities of the null sample: kNullLags over at least
// kNullSpan km/s around the searched range, none at or below -c/2.
std::vector<double> null_velocities(double vel_zmin, double vel_zmax) {
    const double mid = 0.5 * (vel_zmin + vel_zmax);
    const double span = std::max(vel_zmax - vel_zmin, kNullSpan);
    const double lo = std::max(mid - 0.5 * span, -0.5 * c_kms), hi = std::max(mid + 0.5 * span, lo);
    std::vector<double> v(kNullLags);
    for (int j = 0; j < kNullLags; ++j) v[static_cast<std::size_t>(j)] = lo + (hi - lo) * j / (kNullLags - 1);
    return v;
}

// values, and the null sample itself, in robust sigmas of the null sample
// (0 when it has no scatter).
void to_significance(Vec1<double>& values, std::vector<double>& null, Robust* kept = nullptr) {
    const Robust r = robust(null);
    auto in_sigmas = [&r](double& v) { v = r.scale > 0.0 && std::isfinite(r.scale) ? (v - r.centre) / r.scale : 0.0; };
    for (double& v : values) in_sigmas(v);
    for (double& v : null) in_sigmas(v);
    if (kept != nullptr) *kept = r;
}

// The velocity grid: the step, possibly replaced, and the number of velocities.
int velocity_count(double vel_zmin, double vel_zmax, double& delta__v) {
    const double count = (vel_zmax - vel_zmin) / delta__v;
    const bool usable = delta__v > 0.0 && std::isfinite(delta__v) && std::isfinite(count) && count < kMaxVelocities;
    const int nvel = usable ? static_cast<int>(count) + 1 : 0;
    if (nvel >= 2) return nvel;
    delta__v = (vel_zmax - vel_zmin) / 10.0;
    return 10;
}

// The peak selection of each kind of spectrum.
struct PeakRule {
    double window_kms;      // half-width of the window around the peak
    double threshold_frac;  // correlation threshold as a fraction of the peak (emission: 0 absolute)
    bool baseline;
};

PeakRule peak_rule(int emission) {
    if (emission == 1) return {100.0, 0.0, false};
    return {1000.0, 0.7, true};
}

// The best peak, the best other candidate (in the range or, from the null
// sample, beyond it), and whether the search could decide (see kMargin). p
// is the grid index of the best peak.
void decide(RedshiftSearch& r, int p, int nvel, double vel_zmin, double vel_zmax, const std::vector<double>& null_v,
            const std::vector<std::vector<double>>& nulls) {
    r.cz_best = c_kms * r.z_output;
    r.s_best = r.emission == 1 ? r.s_emission : (r.emission == 0 ? r.s_absorption : r.s_post);
    r.cz_second = r.cz_best;
    r.s_second = 0.0;
    const double trials = std::max(2.0, (vel_zmax - vel_zmin) / kSeparation);
    r.s_needed = std::sqrt(2.0 * std::log(std::isfinite(trials) ? trials : 2.0)) + kMargin;
    if (nvel < 1) return;
    const double vp = c_kms * r.velocity(p);
    const double apart = std::max(kSeparation, 2.0 * c_kms * r.z_errors);
    bool candidate_found = false, shoulder_found = false;
    double shoulder_v = 0.0, shoulder_s = 0.0;
    for (const Vec1<double>* curve : {&r.ce_array, &r.ca_array, &r.cp_array}) {
        const Vec1<double>& a = *curve;
        for (int i = 1; i <= nvel; ++i) {
            const double vi = c_kms * r.velocity(i);
            if (std::fabs(vi - vp) <= apart) continue;
            if (!shoulder_found || a(i) > shoulder_s) {
                shoulder_found = true;
                shoulder_v = vi;
                shoulder_s = a(i);
            }
            // A candidate is the highest value within kSeparation of itself.
            bool highest = true;
            for (int j = i - 1; highest && j >= 1 && vi - c_kms * r.velocity(j) <= kSeparation; --j)
                highest = a(j) <= a(i);
            for (int j = i + 1; highest && j <= nvel && c_kms * r.velocity(j) - vi <= kSeparation; ++j)
                highest = a(j) <= a(i);
            if (highest && (!candidate_found || a(i) > r.s_second)) {
                candidate_found = true;
                r.cz_second = vi;
                r.s_second = a(i);
            }
        }
    }
    // A peak outside the range (the null sample) that stands as high: the
    // galaxy may lie there.
    for (const std::vector<double>& values : nulls) {
        const std::size_t m = std::min(null_v.size(), values.size());
        for (std::size_t j = 0; j < m; ++j) {
            const double v = null_v[j];
            if ((v >= vel_zmin && v <= vel_zmax) || std::fabs(v - vp) <= apart) continue;
            // A peak of its own, not the shoulder of the one in the range.
            bool highest = true;
            for (std::size_t k = 0; highest && k < m; ++k)
                if (std::fabs(null_v[k] - v) <= kSeparation) highest = values[k] <= values[j];
            if (highest && (!candidate_found || values[j] > r.s_second)) {
                candidate_found = true;
                r.cz_second = v;
                r.s_second = values[j];
            }
        }
    }
    if (!candidate_found && shoulder_found) {
        r.cz_second = shoulder_v;
        r.s_second = shoulder_s;
    }
    r.at_end = nvel > 1 && (p == 1 || p == nvel);
    r.uncertain = !(r.s_best >= r.s_needed) || (candidate_found && r.s_second >= kRunnerUp * r.s_best) || r.at_end;
}

void echo_results(const RedshiftSearch& r, const std::string& arq_plot) {
    auto e = [](double v) { return ff::tE(v, 25, 5); };
    echo_kv("arq_plot", trim(arq_plot));
    echo_kv("z__gauss", e(r.z__gauss));
    echo_kv("z__found", e(r.z_output));
    echo_kv("z__error", e(r.z_errors));
    echo_kv("z_afound", e(r.z_afound));
    echo_kv("z_pfound", e(r.z_pfound));
    echo_kv("z_efound", e(r.z_efound));
    echo_kv("zto_left", e(r.zto_left));
    echo_kv("ztoright", e(r.ztoright));
    say4("                   [Km/s]");
    echo_kv("v__gauss", e(r.z__gauss * c_kms));
    echo_kv("velocity", e(r.z_output * c_kms));
    echo_kv("velerror", e(r.z_errors * c_kms));
    echo_kv("vel__abs", e(r.z_afound * c_kms));
    echo_kv("vel___em", e(r.z_efound * c_kms));
    echo_kv("vel_post", e(r.z_pfound * c_kms));
    echo_kv("vto_left", e(r.zto_left * c_kms));
    echo_kv("vtoright", e(r.ztoright * c_kms));
}

}  // namespace

void funcuser_start(Span1<const double> x, Span1<const double> y, int m, Span1<double> p, int n) {
    m = std::clamp(m, 0, std::min(x.size(), y.size()));
    const int ncomp = std::min(n, p.size()) / 3;
    for (int k = 1; k <= ncomp; ++k) {
        double& amp = p(3 * k - 2);
        double& width = p(3 * k);
        if (amp == 0.0) {
            (void)platform::random_number();
            if (m >= 1) amp += *std::max_element(y.begin(), y.begin() + m);
        }
        if (width == 0.0) {
            (void)platform::random_number();
            if (m >= 2) {
                double dx = std::numeric_limits<double>::max();
                for (int i = 2; i <= m; ++i) dx = std::min(dx, x(i) - x(i - 1));
                width += dx;
            }
        }
    }
}

void funcuser(Span1<const double> x, Span1<const double> y, Span1<const double> e, int m, int n, const double* p,
              double* fvec, double* fjac, int ldfjac, int iflag) {
    const int ncomp = n / 3;
    if (iflag == 1) {
        std::vector<double> q(p, p + n);
        funcuser_start(x, y, m, q, n);
        std::fill(fvec, fvec + m, 0.0);
        for (int k = 1; k <= ncomp; ++k) {
            const double amp = std::fabs(q[static_cast<std::size_t>(3 * k - 3)]);
            const double mu = q[static_cast<std::size_t>(3 * k - 2)];
            const double s = q[static_cast<std::size_t>(3 * k - 1)];
            for (int i = 1; i <= m; ++i) {
                const double d = x(i) - mu;
                fvec[i - 1] += amp * std::exp(-d * d / (2.0 * s * s)) / e(i);
            }
        }
        for (int i = 1; i <= m; ++i) fvec[i - 1] -= y(i) / e(i);
    } else if (iflag == 2) {
        std::fill(fjac, fjac + static_cast<std::ptrdiff_t>(ldfjac) * n, 0.0);
        for (int k = 1; k <= ncomp; ++k) {
            const double a = p[3 * k - 3], mu = p[3 * k - 2], s = p[3 * k - 1];
            const double sign = a > 0.0 ? 1.0 : (a < 0.0 ? -1.0 : 0.0);
            double* ca = fjac + static_cast<std::ptrdiff_t>(ldfjac) * (3 * k - 3);
            double* cm = fjac + static_cast<std::ptrdiff_t>(ldfjac) * (3 * k - 2);
            double* cs = fjac + static_cast<std::ptrdiff_t>(ldfjac) * (3 * k - 1);
            for (int i = 1; i <= m; ++i) {
                const double d = x(i) - mu;
                const double g = std::exp(-d * d / (2.0 * s * s));
                ca[i - 1] = sign * g / e(i);
                cm[i - 1] = std::fabs(a) * g * d / (s * s * e(i));
                cs[i - 1] = std::fabs(a) * g * d * d / (s * s * s * e(i));
            }
        }
    }
}

namespace {

// A pixel is hot when it stands more than kHotSigmas robust sigmas (of the
// pixels' distances from the median of their five-pixel neighbourhood, over
// +-100 pixels) and more than kHotLevel times the continuum (the median of
// +-10 pixels) beyond the nearer of its two neighbours, and neither
// neighbour has come more than kHotShape of the way from the continuum to
// the pixel. A line that the instrument resolves at all (1.3 pixels FWHM or
// more) lifts a neighbour of its peak that far; a spike leaves them where
// the continuum is. The level keeps the small wiggles of a spectrum of very
// high S/N, whose scatter is tiny.
constexpr double kHotSigmas = 10.0;
constexpr double kHotLevel = 0.5;
constexpr double kHotShape = 0.15;
constexpr int kHotNear = 2, kHotWide = 10;

}  // namespace

int clean_hot_pixels(Span1<const double> flux, int n, Vec1<double>& clean) {
    n = std::clamp(n, 0, flux.size());
    clean.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k <= n; ++k) clean(k) = flux(k);
    if (n < 2 * kHotWide + 1) return 0;
    std::vector<double> work;
    Vec1<double> near(static_cast<std::size_t>(n), 0.0), dev(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k <= n; ++k) {
        near(k) = window_median(flux, n, k - kHotNear, k + kHotNear, work);
        dev(k) = flux(k) - near(k);
    }
    const std::vector<double> sigma = local_scale(dev, n, std::vector<char>(static_cast<std::size_t>(n), 1));
    int count = 0;
    for (int k = 2; k < n; ++k) {
        // A flux of exactly 0 is no data (the ends the reading blanks), not a spike.
        if (flux(k) == 0.0) continue;
        const double s = kHotSigmas * sigma[static_cast<std::size_t>(k - 1)];
        if (!(std::fabs(dev(k)) > s)) continue;
        const double continuum = window_median(flux, n, k - kHotWide, k + kHotWide, work);
        const double rise = flux(k) - continuum;
        // The neighbour nearer to the pixel's own level.
        const double neighbour =
            rise > 0.0 ? std::max(flux(k - 1), flux(k + 1)) : std::min(flux(k - 1), flux(k + 1));
        const double excess = std::fabs(flux(k) - neighbour);
        const double lifted = rise > 0.0 ? neighbour - continuum : continuum - neighbour;
        if (excess > s && excess > kHotLevel * std::fabs(continuum) && lifted <= kHotShape * std::fabs(rise)) {
            clean(k) = near(k);
            ++count;
        }
    }
    return count;
}

void DetRedshift(Span1<const double> o_lambda, Span1<const double> o_fluxes, double& z_output, double& z_errors,
                 double vel_zmin, double vel_zmax, double& delta__v, double deltalbd, int n, int near_pts,
                 int ni_gauss, int slow_int, int type_red, int& emission, const std::string& arq_logs,
                 const std::string& arq_plot, int& iskeepon, int verbose, RedshiftSearch* detail) {
    const bool echo = verbose == 1;
    if (echo) {
        say_blank();
        echo_tag("[DetRedshift]");
    }
    n = std::clamp(n, 0, std::min(o_lambda.size(), o_fluxes.size()));
    const auto un = static_cast<std::size_t>(n);
    const Span1<const double> lam = o_lambda.head(un), flux = o_fluxes.head(un);
    RedshiftSearch local;
    RedshiftSearch& r = detail != nullptr ? *detail : local;
    r = RedshiftSearch{};

    // Templates: the emission lines painted on the grid; the absorption and
    // post-starburst lines are read at their centres from the features.
    Vec1<double> simul_em(un, 0.0);
    paint(lam, simul_em, n, emission_lines(), near_pts, iskeepon);


    // Narrow features above the filtered spectrum's scatter (emission), and
    // the weighted depths of broadened absorption lines.
    Vec1<double> em_array(un, 0.0);
    std::vector<double> depths;
    if (n >= 1) {
        Vec1<double> filtered;
        double lo = 0.0, hi = 0.0;
        const double sigma_f = band_pass(lam, flux, n, deltalbd, ni_gauss, iskeepon, filtered, lo, hi);
        replace_ima(filtered.data(), em_array.data(), sigma_f, n);
        depths = weighted_depths(lam, flux, n, lo, hi, deltalbd);
    }

    // Velocity grid.
    const int nvel = velocity_count(vel_zmin, vel_zmax, delta__v);
    r.delta__v = delta__v;
    r.nvel_pts = nvel;
    if (echo) {
        echo_kv("Nvel_pts", ff::tI(nvel, 15));
        echo_kv("Type_red", ff::tI(type_red, 15));
    }

    // Emission: the features moved to the rest frame of each trial redshift
    // against the painted template. A trial velocity at or below -c has no
    // rest frame: it correlates to 0.
    const std::string logerr = [&] {
        const std::string base = first_word(arq_logs);
        return base.empty() || is_none(base) ? std::string("NONE") : base + ".error";
    }();
    r.velocity.assign(static_cast<std::size_t>(nvel), 0.0);
    r.ce_array.assign(static_cast<std::size_t>(nvel), 0.0);
    r.ca_array.assign(static_cast<std::size_t>(nvel), 0.0);
    r.cp_array.assign(static_cast<std::size_t>(nvel), 0.0);
    const std::vector<int> on_em = painted_pixels(simul_em, n);
    Vec1<double> shifted_lambda(un, 0.0), shifted_em(un, 0.0);
    // Only the painted pixels of the shifted features enter the correlation:
    // with the flux-conserving linear rebinning, they alone are computed
    // (the same values); any other rebinning, or a grid it would refuse,
    // goes through the full frame shift.
    const bool by_pixels = is_linear_rebinning(slow_int) && n >= 2;
    PixelRebin pixels(by_pixels ? lam : Span1<const double>());
    if (by_pixels) pixels.set_base(lam);
    const PixelRebin::Content em_content(em_array);
    auto emission_at = [&](double z) {
        if (!(z > -1.0) || n < 1) return 0.0;
        const bool shifted = by_pixels && pixels.shift(1.0 + z) && pixels.values(em_content, on_em, shifted_em);
        if (!shifted) redshift_sp(lam, em_array, shifted_lambda, shifted_em, z, n, slow_int, logerr, iskeepon, 0);
        return correlate(on_em, simul_em, shifted_em);
    };
    for (int i = 1; i <= nvel; ++i) {
        r.velocity(i) = (vel_zmin + (i - 1) * delta__v) / c_kms;
        r.ce_array(i) = emission_at(r.velocity(i));
    }

    // Each correlation in robust sigmas of its values at wrong redshifts;
    // for the absorption and post-starburst templates the trial width whose
    // peak stands highest.
    const std::vector<double> null_v = null_velocities(vel_zmin, vel_zmax);
    std::vector<double> null(null_v.size());
    for (std::size_t j = 0; j < null_v.size(); ++j) null[j] = emission_at(null_v[j] / c_kms);
    const Vec1<double> ce_raw = r.ce_array;
    Robust em_null;
    to_significance(r.ce_array, null, &em_null);
    // The null samples in sigmas: what each correlation reaches outside the
    // range, where a stronger peak may lie.
    std::vector<std::vector<double>> nulls = {null};
    // The matched filters of each trial width, and the two templates'
    // curves at each.
    constexpr int kWidths = static_cast<int>(std::size(kTrialWidths));
    std::array<Vec1<double>, kWidths> abs_curves, post_curves;
    std::array<std::vector<double>, kWidths> abs_nulls, post_nulls;
    for (int wi = 0; wi < kWidths; ++wi) {
        const auto w = static_cast<std::size_t>(wi);
        const std::vector<double> D =
            n >= 2 ? matched_filter(lam, depths, n, kTrialWidths[wi], deltalbd) : std::vector<double>(un, 0.0);
        const struct {
            const LineTable* table;
            Vec1<double>* curve;
            std::vector<double>* null;
        } templates[] = {{&absorption_lines(), &abs_curves[w], &abs_nulls[w]},
                         {&post_starburst_lines(), &post_curves[w], &post_nulls[w]}};
        for (const auto& t : templates) {
            t.curve->assign(static_cast<std::size_t>(nvel), 0.0);
            t.null->assign(null_v.size(), 0.0);
            if (n < 2) continue;
            for (int i = 1; i <= nvel; ++i)
                if (r.velocity(i) > -1.0) (*t.curve)(i) = line_sum(*t.table, lam, D, n, r.velocity(i));
            for (std::size_t j = 0; j < null_v.size(); ++j)
                (*t.null)[j] = line_sum(*t.table, lam, D, n, null_v[j] / c_kms);
            to_significance(*t.curve, *t.null);
        }
    }
    // The width whose peak stands highest.
    auto best_width = [&](const std::array<Vec1<double>, kWidths>& curves,
                          const std::array<std::vector<double>, kWidths>& curve_nulls, Vec1<double>& curve,
                          double& width) {
        int best = 0;
        for (int wi = 1; wi < kWidths; ++wi)
            if (curves[static_cast<std::size_t>(wi)](first_max(curves[static_cast<std::size_t>(wi)], nvel)) >
                curves[static_cast<std::size_t>(best)](first_max(curves[static_cast<std::size_t>(best)], nvel)))
                best = wi;
        curve = curves[static_cast<std::size_t>(best)];
        width = kTrialWidths[best];
        nulls.push_back(curve_nulls[static_cast<std::size_t>(best)]);
    };
    best_width(abs_curves, abs_nulls, r.ca_array, r.width_absorption);
    best_width(post_curves, post_nulls, r.cp_array, r.width_post);
    // The two absorption templates together (the mean of their curves) for
    // the redshift of a spectrum that one of them wins: their lines miss a
    // galaxy's blended features by different amounts, and each adds its
    // precision.
    Vec1<double> joint = r.ca_array;
    for (int i = 1; i <= nvel; ++i) joint(i) = 0.5 * (r.ca_array(i) + r.cp_array(i));

    // The peak that stands highest decides the kind of spectrum; equal
    // peaks favour the post-starburst template.
    const int ie = first_max(r.ce_array, nvel), ia = first_max(r.ca_array, nvel), ip = first_max(r.cp_array, nvel);
    r.s_emission = r.ce_array(ie);
    r.s_absorption = r.ca_array(ia);
    r.s_post = r.cp_array(ip);
    if (r.s_emission > r.s_absorption) r.emission = r.s_emission > r.s_post ? 1 : -1;
    else r.emission = r.s_absorption > r.s_post ? 0 : -1;
    // The emission peak is fitted on the correlation itself, as it stands.
    const Vec1<double>& fitted = r.emission == 1 ? ce_raw : joint;
    const int p = r.emission == 1 ? ie : first_max(joint, nvel);

    // Points around the peak.
    const PeakRule rule = peak_rule(r.emission);
    const double half = rule.window_kms / c_kms;
    const double threshold = rule.threshold_frac * fitted(p);
    std::vector<double> x__array, y__array;
    for (int i = 1; i <= nvel; ++i) {
        if (r.velocity(p) - half <= r.velocity(i) && r.velocity(i) <= r.velocity(p) + half && fitted(i) >= threshold) {
            x__array.push_back(r.velocity(i));
            y__array.push_back(fitted(i));
        }
    }
    const int m = static_cast<int>(x__array.size());
    double baseline = 0.0;
    if (rule.baseline && m >= 1) {
        const double ymin = sample_min(y__array, m);
        if (ymin > 0.0) baseline = ymin;
        for (double& y : y__array) y -= baseline;
    }
    const double sigma_c = sample_std(fitted, nvel);
    const std::vector<double> e__array(static_cast<std::size_t>(m), sigma_c);

    // Gaussian fit of the peak, from the grid peak and twice the step. A
    // constant correlation has no scatter to weight the fit with: the grid
    // peak stands.
    std::array<double, 9> par{};
    par[0] = fitted(p);
    par[1] = r.velocity(p);
    if (p + 1 < nvel) par[2] = 2.0 * (r.velocity(p + 1) - r.velocity(p));
    else if (p > 1) par[2] = 2.0 * (r.velocity(p) - r.velocity(p - 1));
    else par[2] = -999.0;
    r.fitted = sigma_c > 0.0 && std::isfinite(sigma_c) && m >= 1;
    if (r.fitted) {
        funcuser_start(x__array, y__array, m, Span1<double>(par.data(), par.size()), 3);
        const LsqResidual residual = [&](int mm, int nn, const double* pp, double* fvec, double* fjac, int ld,
                                         int& iflag) {
            funcuser(x__array, y__array, e__array, mm, nn, pp, fvec, fjac, ld, iflag);
        };
        FitFunction(residual, x__array, y__array, m, Span1<double>(par.data(), par.size()), 3, 1, r.converged, verbose);
        par[0] += baseline;
    }
    const double amp = par[0], mu = par[1], w = par[2];
    const bool usable_fit = r.fitted && std::isfinite(amp) && std::isfinite(mu) && std::isfinite(w);
    r.z_errors = usable_fit ? std::fabs(w) : 0.0;
    r.z_output = r.velocity(p);
    r.z_efound = r.velocity(ie);
    r.z_afound = r.velocity(ia);
    r.z_pfound = r.velocity(ip);

    // Bracket: the maxima of the other template's correlation on either
    // side of the peak, within six widths.
    const Vec1<double>& other = r.emission == 1 ? r.ca_array : r.ce_array;
    int il = 0, ir = 0;
    for (int i = 1; i <= nvel; ++i) {
        const double v = r.velocity(i);
        if (r.z_output - 6.0 * r.z_errors <= v && v <= r.z_output && (il == 0 || other(i) > other(il))) il = i;
        if (r.z_output <= v && v <= r.z_output + 6.0 * r.z_errors && (ir == 0 || other(i) > other(ir))) ir = i;
    }
    r.zto_left = il > 0 ? r.velocity(il) : r.z_output;
    r.ztoright = ir > 0 ? r.velocity(ir) : r.z_output;
    (r.emission == 1 ? r.z_afound : r.z_efound) = (r.zto_left + r.ztoright) / 2.0;

    // Fine profile of the fitted Gaussian; its peak is the redshift when it
    // lies inside the velocity range. A width of 0, or a profile too fine to
    // lay out, leaves the grid peak.
    if (usable_fit && w != 0.0) {
        double df = std::min(delta__v / 10.0, 1.0);
        if (w * c_kms / 10.0 < df) df = w * c_kms / 10.0;
        const double count = 12.0 * w * c_kms / df;
        if (df != 0.0 && std::isfinite(count) && count + 1.0 <= kMaxFinePoints) {
            const int nf = static_cast<int>(count) + 1;
            r.xf.assign(static_cast<std::size_t>(std::max(nf, 0)), 0.0);
            r.yf.assign(static_cast<std::size_t>(std::max(nf, 0)), 0.0);
            for (int j = 1; j <= nf; ++j) {
                r.xf(j) = mu - 6.0 * w + (j - 1) * df / c_kms;
                r.yf(j) = std::fabs(amp) * std::exp(-(mu - r.xf(j)) * (mu - r.xf(j)) / (2.0 * w * w));
            }
            if (nf >= 1) {
                r.z__gauss = r.xf(first_max(r.yf, nf));
                const double vg = c_kms * r.z__gauss;
                if (vel_zmin <= vg && vg <= vel_zmax) r.z_output = r.z__gauss;
                else r.z__gauss = 0.0;
            }
            // The page draws the emission profile in the units of its curves.
            if (r.emission == 1 && em_null.scale > 0.0)
                for (double& y : r.yf) y = (y - em_null.centre) / em_null.scale;
        }
    }

    decide(r, p, nvel, vel_zmin, vel_zmax, null_v, nulls);

    // A page that could not be written (no room, no permission) is said, in
    // the terminal and the spectrum's log; the search goes on.
    if (std::string why; !trim(arq_plot).empty() && !is_none(arq_plot) &&
                         !redshift_plot_page(lam, flux, n, r, arq_plot, &why)) {
        std::vector<std::string> lines = {msg38("[DetRedshift] page not written "),
                                          "... fileplot: " + trim(arq_plot) + ".coL.eps"};
        if (!why.empty()) lines.push_back("... Reason: " + why);
        problem(Banner::FIT, lines, first_word(arq_logs), true);
        r.page_not_written = trim(arq_plot) + ".coL.eps";
    }

    if (echo) echo_results(r, arq_plot);
    z_output = r.z_output;
    z_errors = r.z_errors;
    emission = r.emission;
    if (echo) echo_tag("[DetRedshift]");
}

}  // namespace vesk
