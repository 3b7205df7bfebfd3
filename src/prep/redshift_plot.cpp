// Drawing of the redshift page: the one file of the redshift search that
// calls the plotting library. The layout comes from redshift_page.cpp.

#include <cpgplot.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text.h"
#include "prep/redshift_plot.h"

namespace vesk {

namespace {

constexpr double c_kms = kSpeedOfLight;

std::vector<float> to_float(Span1<const double> a, int n, double factor = 1.0) {
    std::vector<float> f(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) f[static_cast<std::size_t>(i - 1)] = static_cast<float>(a(i) * factor);
    return f;
}

// A polyline, clipped to the panel's window.
void line(const std::vector<float>& x, const std::vector<float>& y, const PlotWindow& w) {
    for (const PolyRun& run : clip_polyline(x, y, w))
        if (run.x.size() >= 2) cpgline(static_cast<int>(run.x.size()), run.x.data(), run.y.data());
}

void marker(float x, const PlotWindow& w) {
    std::vector<float> xs, ys;
    vertical_marker(x, w, xs, ys);
    line(xs, ys, w);
}

void window(const PlotWindow& w) { cpgswin(w.x1, w.x2, w.y1, w.y2); }

// Box and labels of a panel in colour 100, line width 1.
void frame(const char* xopt, float xtick, int nxsub, const char* yopt, const char* xlabel, const char* ylabel) {
    cpgslw(1);
    cpgsci(kColFrame);
    cpgbox(xopt, xtick, nxsub, yopt, 0.0f, 0);
    cpgsch(0.75f);
    cpglab(xlabel, ylabel, "");
    cpgsch(0.65f);
}

void correlation_panel(const RedshiftSearch& r) {
    const PlotWindow w = correlation_window(r);
    cpgsvp(0.05f, 0.70f, 0.35f, 0.90f);
    window(w);
    cpgsci(kColPanelFill);
    cpgrect(w.x1, w.x2, w.y1, w.y2);
    cpgslw(3);
    cpgsci(kColFrame);
    cpgsls(2);
    marker(static_cast<float>(c_kms * r.z_output), w);
    cpgsls(1);
    cpgslw(1);
    marker(static_cast<float>(c_kms * r.zto_left), w);
    marker(static_cast<float>(c_kms * r.ztoright), w);

    const std::vector<float> v = to_float(r.velocity, r.nvel_pts, c_kms);
    cpgslw(2);
    cpgsls(1);
    cpgsci(kColEm);
    line(v, to_float(r.ce_array, r.nvel_pts), w);
    cpgsci(kColAbs);
    line(v, to_float(r.ca_array, r.nvel_pts), w);
    cpgsci(kColPost);
    line(v, to_float(r.cp_array, r.nvel_pts), w);

    cpgslw(4);
    cpgsci(kColFit);
    line(to_float(r.xf, r.xf.size(), c_kms), to_float(r.yf, r.yf.size()), w);
    frame("BCNST1", 0.0f, 0, "BCNST", "Velocity [km/s]", "Cross-Correlation");
}

void legend(const RedshiftSearch& r, const std::string& arq_plot) {
    cpgsvp(0.05f, 0.70f, 0.30f, 0.92f);
    cpgswin(0.0f, 1.0f, 0.0f, 1.0f);
    cpgsch(0.65f);
    for (const PlotText& t : redshift_legend(r, arq_plot)) {
        cpgsci(t.colour);
        cpgptxt(t.x, t.y, 0.0f, 0.0f, t.text.c_str());
    }
}

// Observed fluxes against the observed and the rest-frame wavelengths.
void spectrum_curves(const std::vector<float>& lam, const std::vector<float>& rest, const std::vector<float>& flux,
                     const PlotWindow& w) {
    cpgsls(1);
    cpgslw(3);
    cpgsci(kColFit);
    line(lam, flux, w);
    cpgsci(kColEm);
    line(rest, flux, w);
}

void whole_spectrum(Span1<const double> lam, Span1<const double> flux, int n, double z) {
    const double scale = redshift_flux_scale(flux, n);
    cpgsvp(0.05f, 0.2566f, 0.10f, 0.27f);
    const PlotWindow w = spectrum_window(lam, flux, n, scale);
    window(w);
    spectrum_curves(to_float(lam, n), to_float(lam, n, 1.0 / (1.0 + z)), to_float(flux, n, 1.0 / scale), w);
    frame("BCNST1", 0.0f, 0, "BCNST1", "Wavelength", "Flux");
}

void zoom(Span1<const double> lam, Span1<const double> flux, int n, double z, const ZoomPanel& p) {
    const PlotWindow w = zoom_window(lam, flux, n, z, p.lo, p.hi);
    cpgsvp(p.vx1, p.vx2, 0.10f, 0.27f);
    window(w);
    cpgslw(1);
    cpgsci(kColFrame);
    for (const ZoomPanel::Label& l : p.labels) {
        const float y = w.y2 - l.drop * std::abs(w.y2);
        if (in_window(l.x, y, w)) cpgptxt(l.x, y, 0.0f, 0.0f, l.text.c_str());
    }
    cpgsls(2);
    for (float x : p.markers) marker(x, w);
    spectrum_curves(to_float(lam, n), to_float(lam, n, 1.0 / (1.0 + z)), to_float(flux, n), w);
    cpgsch(0.65f);
    frame("BCST", p.xtick, 10, "BCST", "Wavelength", "");
    for (const TickLabel& t : tick_labels(w.x1, w.x2, p.xtick))
        cpgmtxt("B", 1.2f, (t.x - w.x1) / (w.x2 - w.x1), 0.5f, t.text.c_str());
}

// A page the library completed: PostScript from the first byte to its trailer.
bool complete_page(const std::string& path) {
    std::string body;
    if (!platform::read_file(path, body)) return false;
    const std::size_t tail = body.size() > 64 ? body.size() - 64 : 0;
    return body.starts_with("%!PS-Adobe") && body.find("%%EOF", tail) != std::string::npos;
}

}  // namespace

bool redshift_plot_page(Span1<const double> lam, Span1<const double> flux, int n, const RedshiftSearch& r,
                        const std::string& arq_plot) {
    // The library keeps a name that holds ".eps" (the temporary name does,
    // inside) and only later finds out when it cannot write it, so the page
    // goes to a file made beforehand.
    platform::AtomicFile page(trim(arq_plot) + ".coL.eps");
    if (!page.ok()) return false;
    n = std::min({n, lam.size(), flux.size()});
    const std::string device = page.temp_path() + "/EPS";
    if (cpgopen(device.c_str()) <= 0) return false;

    cpgslw(1);
    cpgscr(kColBackground, 1.0f, 1.0f, 1.0f);
    cpgscr(kColPanelFill, 0.97f, 0.97f, 0.97f);
    cpgscr(kColFit, 1.0f, 0.0f, 0.0f);
    cpgscr(kColPost, 1.0f, 0.4980f, 0.3137f);
    cpgscr(kColAbs, 0.1686f, 0.6078f, 0.1333f);
    cpgscr(kColEm, 0.0051f, 0.6078f, 0.7686f);
    cpgscr(kColFrame, 0.0f, 0.0f, 0.0f);
    cpgscf(2);
    cpgsch(0.75f);
    cpgsci(kColBackground);

    correlation_panel(r);
    legend(r, arq_plot);
    whole_spectrum(lam, flux, n, r.z_output);
    zoom(lam, flux, n, r.z_output, zoom_panel(r.emission, 1));
    zoom(lam, flux, n, r.z_output, zoom_panel(r.emission, 2));
    cpgclos();

    return complete_page(page.temp_path()) && page.commit();
}

}  // namespace vesk
