// Layout of the redshift page: windows, legend texts, zoom panels. Nothing
// here draws.

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/fortran_format.h"
#include "common/text.h"
#include "draw/canvas.h"
#include "prep/redshift_plot.h"

namespace vesk {

namespace {

constexpr double c_kms = kSpeedOfLight;

// A window of [lo - |lo| / 10, hi + |hi| / 10]; 0 to 1 when it has no height.
void margin_window(double lo, double hi, float& y1, float& y2) {
    // The absolute values push both limits outwards whatever their sign: -2 and 5 become -2.2 and
    // 5.5. A constant nonzero level still gets some height, 3 becoming 2.7 to 3.3.
    const double a = lo - 0.1 * std::fabs(lo), b = hi + 0.1 * std::fabs(hi);
    // Written as a negation so that limits that are not numbers also end in the 0 to 1 window.
    if (!(a < b) || !std::isfinite(a) || !std::isfinite(b)) {
        y1 = 0.0f;
        y2 = 1.0f;
        return;
    }
    y1 = static_cast<float>(a);
    y2 = static_cast<float>(b);
}

// A velocity of the legend: (f25.2), left-adjusted, "+" before a value of 0 or more.
std::string legend_velocity(double v, bool signed_plus) {
    // A negative value brings its own sign from the formatting, so only the plus has to be added.
    const std::string t = ff::tF(v, 25, 2);
    return signed_plus && v >= 0.0 ? "+" + t : t;
}

}  // namespace

double redshift_flux_scale(Span1<const double> flux, int n) {
    if (n < 1) return 1.0;
    double fmin = flux(1), fmax = flux(1), amax = std::fabs(flux(1));
    for (int i = 2; i <= n; ++i) {
        fmin = std::min(fmin, flux(i));
        fmax = std::max(fmax, flux(i));
        amax = std::max(amax, std::fabs(flux(i)));
    }
    // Fluxes from 2 to 6 give 4. Fluxes from -3 to 3 have the middle 0, which cannot be divided
    // by, and give 3 instead. The result can be negative but is never 0.
    const double mid = (fmax + fmin) / 2.0;
    if (mid != 0.0) return mid;
    return amax != 0.0 ? amax : 1.0;
}

PlotWindow correlation_window(const RedshiftSearch& r) {
    PlotWindow w;
    const double vz = c_kms * r.z_output;
    w.x1 = static_cast<float>(vz - 600.0);
    w.x2 = static_cast<float>(vz + 600.0);
    // The limits start crossed, so without any value ymin stays above ymax and the default height
    // of 0 to 1 is kept. Values that are not numbers lose each comparison and are passed over. All
    // three curves share one range and can be compared by eye.
    double ymin = std::numeric_limits<double>::max(), ymax = -ymin;
    for (const Vec1<double>* a : {&r.ca_array, &r.ce_array, &r.cp_array}) {
        for (double v : *a) {
            ymin = std::min(ymin, v);
            ymax = std::max(ymax, v);
        }
    }
    if (ymin <= ymax) margin_window(ymin, ymax, w.y1, w.y2);
    return w;
}

PlotWindow spectrum_window(Span1<const double> lam, Span1<const double> flux, int n, double scale) {
    PlotWindow w;
    if (n < 1) return w;
    double lmin = lam(1), lmax = lam(1), fmin = flux(1), fmax = flux(1);
    for (int i = 2; i <= n; ++i) {
        lmin = std::min(lmin, lam(i));
        lmax = std::max(lmax, lam(i));
        fmin = std::min(fmin, flux(i));
        fmax = std::max(fmax, flux(i));
    }
    // An even whole wavelength at either end moves one Ångström inwards.
    auto even_whole = [](double v) { return v == std::floor(v) && std::fmod(v, 2.0) == 0.0; };
    // Limits of 4000 and 8000 become 4001 and 7999, while 3999.5 stays.
    double x1 = lmin, x2 = lmax;
    if (even_whole(x1)) x1 += 1.0;
    if (even_whole(x2)) x2 -= 1.0;
    // Moving both ends can close a narrow range: 4000 to 4002 would become 4001 to 4001, so the
    // unmoved limits return. A single wavelength gets a width of 1.
    if (!(x1 < x2)) {
        x1 = lmin;
        x2 = lmax > lmin ? lmax : lmin + 1.0;
    }
    w.x1 = static_cast<float>(x1);
    w.x2 = static_cast<float>(x2);
    // A negative scale turns the flux range over: the window runs from the
    // lower scaled flux to the higher (the plotting library labels an
    // upside-down axis as if it were not).
    const double a = fmin / scale, b = fmax / scale;
    margin_window(std::min(a, b), std::max(a, b), w.y1, w.y2);
    return w;
}

PlotWindow zoom_window(Span1<const double> lam, Span1<const double> flux, int n, double z, double lo, double hi) {
    PlotWindow w{static_cast<float>(lo), static_cast<float>(hi), 0.0f, 1.0f};
    double fmin = std::numeric_limits<double>::max(), fmax = -fmin;
    for (int i = 1; i <= n; ++i) {
        // The interval is in rest wavelengths but lam is observed: at z = 0.1 a point at 7219.3
        // counts as 6563. The fluxes stay unscaled, as they are when the zoom draws them.
        const double rest = lam(i) / (1.0 + z);
        if (lo <= rest && rest <= hi) {
            fmin = std::min(fmin, flux(i));
            fmax = std::max(fmax, flux(i));
        }
    }
    if (fmin <= fmax) margin_window(fmin, fmax, w.y1, w.y2);
    return w;
}

// Panel 1 stands to the left of the other one, and any emission other than 1 or 0 takes the last
// branch. The markers are the same for every kind of spectrum; those outside the chosen interval
// disappear when the page clips them, so 6501 to 6634 shows only 6563.
ZoomPanel zoom_panel(int emission, int which) {
    ZoomPanel z;
    if (which == 1) {
        z.vx1 = 0.2666f;
        z.vx2 = 0.4732f;
        z.xtick = 25.0f;
        z.markers = {3970.0f, 4000.0f, 6563.0f};
        if (emission == 1) {
            z.lo = 6501.0;
            z.hi = 6634.0;
            z.labels = {{6575.0f, 0.1f, "H\\(0627)"}};
        } else if (emission == 0) {
            z.lo = 3953.0;
            z.hi = 4047.0;
            z.labels = {{4002.0f, 0.1f, "D4000"}};
        } else {
            z.lo = 3923.0;
            z.hi = 4017.0;
            z.labels = {{3972.0f, 0.1f, "H\\(0631)"}};
        }
    } else {
        z.vx1 = 0.4832f;
        z.vx2 = 0.70f;
        z.xtick = 40.0f;
        z.markers = {4101.0f, 4861.0f, 4959.0f, 5007.0f, 5168.761f};
        if (emission == 1) {
            z.lo = 4814.0;
            z.hi = 5057.0;
            // The names stand at drop 0.05 and the wavelengths at 0.08, so each number sits just
            // below its name.
            z.labels = {{4864.0f, 0.05f, "H\\(0628)"},
                        {4962.0f, 0.05f, "[OIII]"},
                        {5011.0f, 0.05f, "[OIII]"},
                        {4966.0f, 0.08f, "\\d4959\\u"},
                        {5016.0f, 0.08f, "\\d5007\\u"}};
        } else if (emission == 0) {
            z.lo = 5123.761;
            z.hi = 5213.761;
            z.labels = {{5170.0f, 0.2f, "Mgb"}};
        } else {
            z.lo = 4054.0;
            z.hi = 4148.0;
            z.labels = {{4103.0f, 0.2f, "H\\(0630)"}};
        }
    }
    return z;
}

std::vector<PlotText> redshift_legend(const RedshiftSearch& r, const std::string& arq_plot) {
    const std::string ve = legend_velocity(c_kms * r.z_efound, true);
    const std::string va = legend_velocity(c_kms * r.z_afound, true);
    const std::string verr = legend_velocity(c_kms * r.z_errors, false);
    const std::string vg = legend_velocity(c_kms * r.z__gauss, true);
    const std::string vp = legend_velocity(c_kms * r.z_pfound, true);
    // The error belongs to the adopted redshift, so it follows the Gaussian line and the one line
    // that matches the emission flag.
    const std::string with_error = "\\(2233)" + verr + " \\(2219)";
    const int flag = r.emission;
    const int gauss_colour = flag == 1 ? kColEm : (flag == 0 ? kColAbs : kColPost);
    return {
        {0.05f, 0.93f, kColEm, "- Emission:      " + ve + (flag == 1 ? with_error : "")},
        {0.05f, 0.90f, gauss_colour, "- Gaussian:      " + vg + with_error},
        {0.05f, 0.87f, kColAbs, "- Absorption:    " + va + (flag == 0 ? with_error : "")},
        {0.05f, 0.84f, kColPost, "- Poststarburst: " + vp + (flag == -1 ? with_error : "")},
        {0.05f, 0.98f, kColFrame, "- Spectrum: " + draw::escape_markup(trim(arq_plot))},
    };
}

std::vector<PolyRun> clip_polyline(const std::vector<float>& x, const std::vector<float>& y, const PlotWindow& w) {
    // Limits may come in either order, so they are sorted before the edge tests.
    const double xlo = std::min(w.x1, w.x2), xhi = std::max(w.x1, w.x2);
    const double ylo = std::min(w.y1, w.y2), yhi = std::max(w.y1, w.y2);
    std::vector<PolyRun> runs;
    bool open = false;  // the last run ends at the previous point
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 1; i < n; ++i) {
        const double x0 = x[i - 1], y0 = y[i - 1], dx = x[i] - x0, dy = y[i] - y0;
        // Liang-Barsky: the part t0 <= t <= t1 of the segment lies inside.
        double t0 = 0.0, t1 = 1.0;
        bool visible = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x[i]) && std::isfinite(y[i]);
        // One entry per edge: left, right, lower, upper. A negative p means the segment enters
        // across that edge and raises t0, a positive one that it leaves and lowers t1. For x from
        // -5 to 15 in a window of 0 to 10, t0 is 5/20 = 0.25 and t1 is 15/20 = 0.75, which cuts
        // the segment at 0 and 10.
        const double p[4] = {-dx, dx, -dy, dy}, q[4] = {x0 - xlo, xhi - x0, y0 - ylo, yhi - y0};
        for (int k = 0; k < 4 && visible; ++k) {
            // The segment runs parallel to this edge. It is either wholly outside it or not
            // limited by it, and dividing by p must be avoided.
            if (p[k] == 0.0) {
                if (q[k] < 0.0) visible = false;
                continue;
            }
            const double t = q[k] / p[k];
            if (p[k] < 0.0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
            if (t0 > t1) visible = false;
        }
        if (!visible) {
            open = false;
            continue;
        }
        // A new run begins after a break or when the segment comes in from outside. Start and end
        // are both stored, so no run has fewer than two points.
        if (!open || t0 > 0.0) {
            runs.push_back({});
            runs.back().x.push_back(static_cast<float>(x0 + t0 * dx));
            runs.back().y.push_back(static_cast<float>(y0 + t0 * dy));
        }
        // An end point inside the window is copied rather than recomputed, so the next segment
        // joins it without rounding.
        runs.back().x.push_back(t1 < 1.0 ? static_cast<float>(x0 + t1 * dx) : x[i]);
        runs.back().y.push_back(t1 < 1.0 ? static_cast<float>(y0 + t1 * dy) : y[i]);
        open = t1 >= 1.0;
    }
    return runs;
}

std::vector<TickLabel> tick_labels(float x1, float x2, float tick) {
    std::vector<TickLabel> out;
    const double lo = std::min(x1, x2), hi = std::max(x1, x2);
    // The bound of 1000 intervals keeps a tiny tick from producing an endless list.
    if (!(tick > 0.0f) || !std::isfinite(lo) || !std::isfinite(hi) || (hi - lo) / tick > 1000.0) return out;
    const bool whole = tick == std::floor(tick);
    // Each position is k times tick, not a running sum, so rounding does not build up. For 6501 to
    // 6634 with tick 25, k starts at 261 and the labels run from 6525 to 6625.
    for (double k = std::ceil(lo / tick); k * tick <= hi; k += 1.0) {
        const double v = k * tick;
        out.push_back({static_cast<float>(v), whole ? ff::tI(static_cast<long long>(std::llround(v)), 20)
                                                    : ff::tF(v, 25, 2)});
    }
    return out;
}

bool in_window(float x, float y, const PlotWindow& w) {
    return std::min(w.x1, w.x2) <= x && x <= std::max(w.x1, w.x2) && std::min(w.y1, w.y2) <= y &&
           y <= std::max(w.y1, w.y2);
}

void vertical_marker(float x, const PlotWindow& w, std::vector<float>& xs, std::vector<float>& ys) {
    xs.assign(30, x);
    ys.resize(30);
    const float step = (w.y2 - w.y1) / 30.0f;
    // The last point lies one step short of y2: a window of 0 to 3 ends at 2.9.
    for (int k = 0; k < 30; ++k) ys[static_cast<std::size_t>(k)] = w.y1 + static_cast<float>(k) * step;
}

}  // namespace vesk
