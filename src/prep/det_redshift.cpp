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

const LineTable& absorption_lines() {
    static const LineTable t{{3934.5, 3969.5, 5896.0, 5168.5, 5174.5, 5185.0, 8498.0, 8542.0, 8662.0},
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
// filtered values inside the range.
double band_pass(Span1<const double> lam, Span1<const double> flux, int n, double deltalbd, int ni_gauss,
                 int iskeepon, Vec1<double>& filtered) {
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
    return sigma;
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
    return {1000.0, 0.2, true};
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

    // Templates.
    Vec1<double> simulabs(un, 0.0), simul_em(un, 0.0), sim_post(un, 0.0);
    paint(lam, simulabs, n, absorption_lines(), near_pts, iskeepon);
    paint(lam, simul_em, n, emission_lines(), near_pts, iskeepon);
    paint(lam, sim_post, n, post_starburst_lines(), near_pts, iskeepon);

    // Narrow features above and below the filtered spectrum's scatter.
    Vec1<double> em_array(un, 0.0), absarray(un, 0.0);
    if (n >= 1) {
        Vec1<double> filtered;
        const double sigma_f = band_pass(lam, flux, n, deltalbd, ni_gauss, iskeepon, filtered);
        Vec1<double> negated(un, 0.0);
        for (int k = 1; k <= n; ++k) negated(k) = -filtered(k);
        replace_ima(filtered.data(), em_array.data(), sigma_f, n);
        replace_ima(negated.data(), absarray.data(), sigma_f, n);
    }

    // Velocity grid.
    const int nvel = velocity_count(vel_zmin, vel_zmax, delta__v);
    r.delta__v = delta__v;
    r.nvel_pts = nvel;
    if (echo) {
        echo_kv("Nvel_pts", ff::tI(nvel, 15));
        echo_kv("Type_red", ff::tI(type_red, 15));
    }

    // Correlations: the features moved to the rest frame of each trial
    // redshift against the templates. A trial velocity at or below -c has
    // no rest frame: it correlates to 0.
    const std::string logerr = [&] {
        const std::string base = first_word(arq_logs);
        return base.empty() || is_none(base) ? std::string("NONE") : base + ".error";
    }();
    r.velocity.assign(static_cast<std::size_t>(nvel), 0.0);
    r.ce_array.assign(static_cast<std::size_t>(nvel), 0.0);
    r.ca_array.assign(static_cast<std::size_t>(nvel), 0.0);
    r.cp_array.assign(static_cast<std::size_t>(nvel), 0.0);
    const std::vector<int> on_em = painted_pixels(simul_em, n), on_abs = painted_pixels(simulabs, n),
                           on_post = painted_pixels(sim_post, n);
    Vec1<double> shifted_lambda(un, 0.0), shifted_em(un, 0.0), shifted_abs(un, 0.0);
    // Only the painted pixels of the shifted features enter a correlation:
    // with the flux-conserving linear rebinning, they alone are computed
    // (the same values); any other rebinning, or a grid it would refuse,
    // goes through the full frame shift.
    const bool by_pixels = is_linear_rebinning(slow_int) && n >= 2;
    PixelRebin pixels(by_pixels ? lam : Span1<const double>());
    if (by_pixels) pixels.set_base(lam);
    const PixelRebin::Content em_content(em_array), abs_content(absarray);
    std::vector<int> on_shifted_abs;
    std::set_union(on_abs.begin(), on_abs.end(), on_post.begin(), on_post.end(), std::back_inserter(on_shifted_abs));
    for (int i = 1; i <= nvel; ++i) {
        const double v = vel_zmin + (i - 1) * delta__v;
        const double z = v / c_kms;
        r.velocity(i) = z;
        if (!(z > -1.0) || n < 1) continue;
        bool shifted = false;
        if (by_pixels)
            shifted = pixels.shift(1.0 + z) && pixels.values(em_content, on_em, shifted_em) &&
                      pixels.values(abs_content, on_shifted_abs, shifted_abs);
        if (!shifted) {
            redshift_sp(lam, em_array, shifted_lambda, shifted_em, z, n, slow_int, logerr, iskeepon, 0);
            redshift_sp(lam, absarray, shifted_lambda, shifted_abs, z, n, slow_int, logerr, iskeepon, 0);
        }
        r.ce_array(i) = correlate(on_em, simul_em, shifted_em);
        r.ca_array(i) = correlate(on_abs, simulabs, shifted_abs);
        r.cp_array(i) = correlate(on_post, sim_post, shifted_abs);
    }

    // The highest peak decides the kind of spectrum; equal peaks favour the
    // post-starburst template.
    const int ie = first_max(r.ce_array, nvel), ia = first_max(r.ca_array, nvel), ip = first_max(r.cp_array, nvel);
    if (r.ce_array(ie) > r.ca_array(ia)) r.emission = r.ce_array(ie) > r.cp_array(ip) ? 1 : -1;
    else r.emission = r.ca_array(ia) > r.cp_array(ip) ? 0 : -1;
    const Vec1<double>& fitted = r.emission == 1 ? r.ce_array : (r.emission == 0 ? r.ca_array : r.cp_array);
    const int p = r.emission == 1 ? ie : (r.emission == 0 ? ia : ip);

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
        }
    }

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
