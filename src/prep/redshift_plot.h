#pragma once
// The page of the redshift search: the three correlation curves around the
// redshift found with the fitted Gaussian and a legend, the whole spectrum
// before and after the shift to the rest frame, and two zooms on rest-frame
// regions chosen by the kind of spectrum.
//
// The layout (windows, texts, markers) is computed here without drawing;
// redshift_plot.cpp alone talks to the plotting library.

#include <string>
#include <string_view>
#include <vector>

#include "common/array1.h"
#include "draw/canvas.h"
#include "prep/det_redshift.h"

namespace vesk {

// Colour indices of the page.
inline constexpr int kColBackground = 0, kColPanelFill = 22, kColFit = 60, kColPost = 61, kColAbs = 64,
                     kColEm = 65, kColFrame = 100;

struct PlotWindow {
    float x1 = 0.0f, x2 = 1.0f, y1 = 0.0f, y2 = 1.0f;
};

struct PlotText {
    float x = 0.0f, y = 0.0f;
    int colour = kColFrame;
    std::string text;
};

// A zoom panel: its viewport in x, its rest-frame interval, the dashed
// markers, the major tick interval and its labels. A label stands at
// y2 - drop * |y2| of the panel's window (drop in single precision).
struct ZoomPanel {
    float vx1 = 0.0f, vx2 = 0.0f;
    double lo = 0.0, hi = 0.0;
    std::vector<float> markers;
    float xtick = 0.0f;
    struct Label {
        float x;
        float drop;
        std::string text;
    };
    std::vector<Label> labels;
};

// Scale of the whole-spectrum panel: the middle of the flux range, or, when
// that is 0, the largest absolute flux (1 when every flux is 0).
double redshift_flux_scale(Span1<const double> flux, int n);

// Window of the correlation panel: +-600 km/s around the redshift, the
// correlations with a margin of a tenth (0 to 1 when all are 0).
PlotWindow correlation_window(const RedshiftSearch& r);

// Window of the whole-spectrum panel, fluxes divided by scale: even whole
// wavelength limits move one Ångström inwards; in y the scaled fluxes with a
// margin of a tenth, lower limit first also for a negative scale (0 to 1
// when every flux is 0).
PlotWindow spectrum_window(Span1<const double> lam, Span1<const double> flux, int n, double scale);

// Window of a zoom panel: the interval [lo, hi] in x, the fluxes of the
// points whose rest wavelength lies in it with a margin of a tenth in y
// (0 to 1 without such points or when their fluxes are all 0).
PlotWindow zoom_window(Span1<const double> lam, Span1<const double> flux, int n, double z, double lo, double hi);

// The two zoom panels of a kind of spectrum (emission 1, 0 or -1).
ZoomPanel zoom_panel(int emission, int which);

// The legend lines, in drawing order, for the page of plot name arq_plot.
std::vector<PlotText> redshift_legend(const RedshiftSearch& r, const std::string& arq_plot);

// The points of a vertical marker at x in a window: 30 points from y1 in
// steps of (y2 - y1) / 30.
void vertical_marker(float x, const PlotWindow& w, std::vector<float>& xs, std::vector<float>& ys);

// The parts of a polyline inside a window (edges included), each a run of
// connected points: the plotting library draws outside the viewport, so the
// page clips its curves and markers itself. Points that are not numbers
// break the line.
struct PolyRun {
    std::vector<float> x, y;
};
std::vector<PolyRun> clip_polyline(const std::vector<float>& x, const std::vector<float>& y, const PlotWindow& w);

// Numeric labels of a fixed major tick interval: the multiples of tick in
// [x1, x2] with their texts (whole numbers for a whole interval). The zoom
// panels write them themselves: the plotting library mislabels some
// intervals (25 comes out as steps of 30).
struct TickLabel {
    float x;
    std::string text;
};
std::vector<TickLabel> tick_labels(float x1, float x2, float tick);

// Whether a point lies in the window (edges included): a label anchored
// outside is not drawn.
bool in_window(float x, float y, const PlotWindow& w);

// Draws the page at trim(arq_plot) + ".coL.eps" (draw::PageFile: under a
// temporary name in its directory, renamed when the page is whole). Nothing
// is written when the temporary file cannot be made or the page cannot be
// opened or completed; the search goes on either way. True when the page
// was written; otherwise `why`, when given, receives the reason. Drawn by
// giza, or on the canvas given.
bool redshift_plot_page(Span1<const double> lam, Span1<const double> flux, int n, const RedshiftSearch& r,
                        const std::string& arq_plot, std::string* why = nullptr);
bool redshift_plot_page(Span1<const double> lam, Span1<const double> flux, int n, const RedshiftSearch& r,
                        const std::string& arq_plot, draw::Canvas& canvas, std::string* why = nullptr);

}  // namespace vesk
