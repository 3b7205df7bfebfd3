// Drawing of the redshift page: the one file of the redshift search that
// draws, on a canvas of the drawing layer. The layout comes from
// redshift_page.cpp.

#include "prep/redshift_plot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text.h"
#include "draw/giza_canvas.h"
#include "draw/page_file.h"

namespace vesk {

namespace {

constexpr double c_kms = kSpeedOfLight;

// Shifts from indices starting at 1 to a vector starting at 0, and applies the factor in double
// precision before narrowing. The array must hold at least n values.
std::vector<float> to_float(Span1<const double> a, int n, double factor = 1.0) {
    std::vector<float> f(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) f[static_cast<std::size_t>(i - 1)] = static_cast<float>(a(i) * factor);
    return f;
}

// A polyline, clipped to the panel's window.
void line(draw::Canvas& c, const std::vector<float>& x, const std::vector<float>& y, const PlotWindow& w) {
    for (const PolyRun& run : clip_polyline(x, y, w))
        if (run.x.size() >= 2) c.line(run.x, run.y);
}

void marker(draw::Canvas& c, float x, const PlotWindow& w) {
    std::vector<float> xs, ys;
    vertical_marker(x, w, xs, ys);
    line(c, xs, ys, w);
}

void window(draw::Canvas& c, const PlotWindow& w) { c.swin(w.x1, w.x2, w.y1, w.y2); }

// Box and labels of a panel in colour 100, line width 1.
void frame(draw::Canvas& c, const char* xopt, float xtick, int nxsub, const char* yopt, const char* xlabel,
           const char* ylabel) {
    // Leaves the character size at 0.65, which the tick texts written after it in the zooms rely
    // on.
    c.slw(1);
    c.sci(kColFrame);
    c.box(xopt, xtick, nxsub, yopt, 0.0f, 0);
    c.sch(0.75f);
    c.label(xlabel, ylabel, "");
    c.sch(0.65f);
}

void correlation_panel(draw::Canvas& c, const RedshiftSearch& r) {
    const PlotWindow w = correlation_window(r);
    c.vport(0.05f, 0.70f, 0.35f, 0.90f);
    window(c, w);
    // The fill comes first, since anything drawn before it would be covered.
    c.sci(kColPanelFill);
    c.rect(w.x1, w.x2, w.y1, w.y2);
    c.slw(3);
    c.sci(kColFrame);
    // Dashed for the adopted redshift, then solid and thinner for the limits on either side of it.
    c.sls(2);
    marker(c, static_cast<float>(c_kms * r.z_output), w);
    c.sls(1);
    c.slw(1);
    marker(c, static_cast<float>(c_kms * r.zto_left), w);
    marker(c, static_cast<float>(c_kms * r.ztoright), w);

    // The velocity array is in units of redshift, so the factor turns it into km/s to match the
    // window.
    const std::vector<float> v = to_float(r.velocity, r.nvel_pts, c_kms);
    c.slw(2);
    c.sls(1);
    c.sci(kColEm);
    line(c, v, to_float(r.ce_array, r.nvel_pts), w);
    c.sci(kColAbs);
    line(c, v, to_float(r.ca_array, r.nvel_pts), w);
    c.sci(kColPost);
    line(c, v, to_float(r.cp_array, r.nvel_pts), w);

    c.slw(4);
    c.sci(kColFit);
    // The fitted curve is drawn after the three correlations so that it stays visible on top of
    // them.
    line(c, to_float(r.xf, r.xf.size(), c_kms), to_float(r.yf, r.yf.size()), w);
    frame(c, "BCNST1", 0.0f, 0, "BCNST", "Velocity [km/s]", "Cross-Correlation");
}

void legend(draw::Canvas& c, const RedshiftSearch& r, const std::string& arq_plot) {
    c.vport(0.05f, 0.70f, 0.30f, 0.92f);
    // Unit coordinates, because the legend gives its positions as fractions of the viewport.
    c.swin(0.0f, 1.0f, 0.0f, 1.0f);
    c.sch(0.65f);
    for (const PlotText& t : redshift_legend(r, arq_plot)) {
        c.sci(t.colour);
        c.ptxt(t.x, t.y, 0.0f, 0.0f, t.text);
    }
}

// Observed fluxes against the observed and the rest-frame wavelengths.
void spectrum_curves(draw::Canvas& c, const std::vector<float>& lam, const std::vector<float>& rest,
                     const std::vector<float>& flux, const PlotWindow& w) {
    // Setting the solid style here also ends the dashed style the zooms use for their markers.
    c.sls(1);
    c.slw(3);
    c.sci(kColFit);
    line(c, lam, flux, w);
    c.sci(kColEm);
    line(c, rest, flux, w);
}

void whole_spectrum(draw::Canvas& c, Span1<const double> lam, Span1<const double> flux, int n, double z) {
    const double scale = redshift_flux_scale(flux, n);
    c.vport(0.05f, 0.2566f, 0.10f, 0.27f);
    const PlotWindow w = spectrum_window(lam, flux, n, scale);
    window(c, w);
    // The fluxes must be divided by the same scale as the window. The window spans the observed
    // wavelengths, so at z = 0.1 a first point at 4000 moves to about 3636 and is clipped at the
    // left edge.
    spectrum_curves(c, to_float(lam, n), to_float(lam, n, 1.0 / (1.0 + z)), to_float(flux, n, 1.0 / scale), w);
    frame(c, "BCNST1", 0.0f, 0, "BCNST1", "Wavelength", "Flux");
}

void zoom(draw::Canvas& c, Span1<const double> lam, Span1<const double> flux, int n, double z, const ZoomPanel& p) {
    const PlotWindow w = zoom_window(lam, flux, n, z, p.lo, p.hi);
    c.vport(p.vx1, p.vx2, 0.10f, 0.27f);
    window(c, w);
    c.slw(1);
    c.sci(kColFrame);
    for (const ZoomPanel::Label& l : p.labels) {
        // The absolute value makes the label go down for a negative top as well: with drop 0.1, a
        // top of 2 gives 1.8 and a top of -2 gives -2.2.
        const float y = w.y2 - l.drop * std::abs(w.y2);
        if (in_window(l.x, y, w)) c.ptxt(l.x, y, 0.0f, 0.0f, l.text);
    }
    c.sls(2);
    for (float x : p.markers) marker(c, x, w);
    spectrum_curves(c, to_float(lam, n), to_float(lam, n, 1.0 / (1.0 + z)), to_float(flux, n), w);
    c.sch(0.65f);
    // The box options leave out N, so the box writes no numbers of its own; those in x follow from
    // tick_labels.
    frame(c, "BCST", p.xtick, 10, "BCST", "Wavelength", "");
    // The position is a fraction of the panel width, with 0.5 centring the text on it: 6525 in
    // 6501 to 6634 lands at 24/133, about 0.18.
    for (const TickLabel& t : tick_labels(w.x1, w.x2, p.xtick))
        c.mtxt("B", 1.2f, (t.x - w.x1) / (w.x2 - w.x1), 0.5f, t.text);
}

}  // namespace

bool redshift_plot_page(Span1<const double> lam, Span1<const double> flux, int n, const RedshiftSearch& r,
                        const std::string& arq_plot, draw::Canvas& c, std::string* why) {
    draw::PageFile page(trim(arq_plot) + ".coL.eps");
    // Reads the reason only when called, so it reports whichever step of the page has just failed.
    auto failed = [&] {
        if (why != nullptr) *why = page.reason();
        return false;
    };
    if (!page.begin(c)) return failed();
    // A count beyond either array is cut back, since the panels index up to n without checking.
    n = std::min({n, lam.size(), flux.size()});

    c.slw(1);
    // The colour indices get their meaning here, so this must come before the first panel selects
    // one.
    c.scr(kColBackground, 1.0f, 1.0f, 1.0f);
    c.scr(kColPanelFill, 0.97f, 0.97f, 0.97f);
    c.scr(kColFit, 1.0f, 0.0f, 0.0f);
    c.scr(kColPost, 1.0f, 0.4980f, 0.3137f);
    c.scr(kColAbs, 0.1686f, 0.6078f, 0.1333f);
    c.scr(kColEm, 0.0051f, 0.6078f, 0.7686f);
    c.scr(kColFrame, 0.0f, 0.0f, 0.0f);
    c.scf(2);
    c.sch(0.75f);
    c.sci(kColBackground);

    correlation_panel(c, r);
    legend(c, r, arq_plot);
    // The spectrum and both zooms use the same redshift, the one the correlation panel is centred
    // on.
    whole_spectrum(c, lam, flux, n, r.z_output);
    zoom(c, lam, flux, n, r.z_output, zoom_panel(r.emission, 1));
    zoom(c, lam, flux, n, r.z_output, zoom_panel(r.emission, 2));
    return page.finish(c) || failed();
}

bool redshift_plot_page(Span1<const double> lam, Span1<const double> flux, int n, const RedshiftSearch& r,
                        const std::string& arq_plot, std::string* why) {
    // The canvas is a local that outlives the page drawn on it, as the call below opens and
    // finishes that page before returning.
    draw::GizaCanvas giza;
    return redshift_plot_page(lam, flux, n, r, arq_plot, giza, why);
}

}  // namespace vesk
