#pragma once
// The result page of a fitted spectrum: one colour PostScript page with the
// spectrum panel (the observed spectrum, the fit, its stellar and nebular
// parts, the spread of the individual solutions), the population and
// star-formation-history panels, a lower row (residual panel, continuum or
// emission-line zoom panels) and the results text block, as the plot
// configuration asks.
//
// The page reads the results of the spectrum and never changes them: it
// draws the stellar and nebular parts and the smoothed pseudo-continuum
// from clipped copies, and measures nothing that a product reads; whatever
// goes wrong while it is drawn (a page that cannot be written, a window
// measurement that fails) is reported and leaves the spectrum's products
// alone (iskeepon is not touched). It writes to the run state only its own
// values (izcolors, the nebular share neb__int with nebtotal, lumtotal,
// int_type) and partempo(2).
//
// The page is drawn on a canvas (draw/canvas.h): PlotVESKv02() on giza,
// PlotVESKv02(canvas) on any other (the tests use the recorder). The
// procedures below are its parts, each drawing on the canvas in the order
// the page makes its calls.

#include <string>
#include <vector>

#include "common/array1.h"
#include "draw/canvas.h"

namespace vesk {

// The plot configuration a page is drawn with: the run state's once a plot
// configuration has been read, else the values of the default file.
struct PageSettings {
    int m_frames = 3;
    Vec1<int> mp1_mode{1, 2, 2, 2, 1}, mp2_mode{1, 1, 0}, mp3_mode{1, 1};
    int itext_on = 1, icolourz = 1, isfhvesk = 1, izoom_in = 0;
    Vec1<double> axesvesk = Vec1<double>(6, 0.0);
};
PageSettings page_settings();

// The quantities of one page, set up before the panels and read by them.
struct PageFrame {
    PageSettings set;
    double xpmin = 0.0, xpmax = 0.0, ypmin = 0.0, ypmax = 0.0;  // window of the spectrum panel
    double xptick = 0.0, yptick = 0.0;                          // its tick steps (0: chosen by the library)
    int ipmin = 0, ipmax = 0;                                   // grid indices inside the window
    double agepmin = 0.0, agepmax = 1.0;                        // log-age window of the population panels
    std::string plotbase;                                       // fileplot after its last "/"
    std::string final_name;                                     // fileplot + ".coL.eps"
    Vec1<double> best_stellar_part, best_nebular_part;          // the stellar and nebular parts, clipped
};

// ---- The page ----------------------------------------------------------------
void PlotVESKv02();
void PlotVESKv02(draw::Canvas& canvas);

// Window and index range of the page; false when the window is automatic
// and no grid point has a positive wavelength, fit and flux.
bool page_window(PageFrame& f);
// plotbase, final name, age range and the clipped copies of the stellar and
// nebular parts (after the window).
void page_setup(PageFrame& f);
// The colour table, on the open page; fills izcolors.
void pgplotcolor(draw::Canvas& c);
// Colour of metallicity block m of the population panels.
int block_colour(int m);

// ---- Spectrum and residual panels ---------------------------------------------
void spectrum_panel(draw::Canvas& c, const PageFrame& f);
// The vertical label of the spectrum panel for the physical flux of one
// normalised unit (galsnorm x fluxunit).
std::string flux_label(double unit_flux);
void residual_panel(draw::Canvas& c, PageFrame& f);
// Half height of the residual window from the error level e0 and the
// scatter of the residuals; 0 only when both are 0 (no error band then).
double residual_half_height(double e0, double faux_sig);
// Major tick step of the residual axis for half height h: 2h/3.5 kept to
// two significant digits.
double residual_tick(double h);

// Per grid point, the lowest, highest and mean value of the individual
// solutions (rows 1 .. nindivid of s).
struct Envelope {
    Vec1<double> lo, hi, mean;
};
Envelope envelope_of(const Mat1<double>& s, int nindivid, int npoints);
// The vertical segments of an envelope: at every point strictly inside
// (x1, x2) whose spread lies strictly inside (y1, y2).
void envelope_segments(draw::Canvas& c, const Envelope& e, double x1, double x2, double y1, double y2);

// The curves of the fit shared by the spectrum panel and the continuum zoom
// panels, as the plot configuration asks; envelope segments only inside
// the bounds (the panel's window).
struct Bounds {
    double x1, x2, y1, y2;
};
void stellar_curves(draw::Canvas& c, const PageFrame& f, const Bounds& b);
void observed_and_fit_curves(draw::Canvas& c, const PageFrame& f, const Bounds& b);
// The nebular part over the window's grid points (hatching set first in the
// spectrum panel), or its envelope.
void nebular_curves(draw::Canvas& c, const PageFrame& f, const Bounds& b, bool hatched);

// ---- Population and star-formation-history panels -----------------------------
void population_panels(draw::Canvas& c, const PageFrame& f);
// Half width of the bar of distinct age i (1 .. n) of aux; 0 for an age t <= 0.
double bar_half_width(Span1<const double> aux, int n, int i);
// True when base element j belongs to metallicity block m.
bool in_metallicity_block(int j, int m);
// The log-age bin of distinct age i in the light panel (light = true) or
// the mass panel.
void age_bin(int i, bool light, double& lo, double& hi);

// ---- Zoom panels ----------------------------------------------------------------
// One continuum zoom panel over [x1, x2] with its title (viewport set).
void windows(draw::Canvas& c, const PageFrame& f, double x1, double x2, const std::string& title);
void continuum_zooms(draw::Canvas& c, const PageFrame& f);
// One emission-line zoom panel showing [x1, x2], its vertical limits from
// the residual over [lo, hi], with the profiles of the listed lines
// (positions in the line table) of the line fit (viewport set).
void win_lin(draw::Canvas& c, double x1, double x2, double lo, double hi, const std::vector<int>& lines,
             const std::string& title);
// The five emission-line zoom panels; the first shows [OIII] 4363 when that
// line is usable and the class is 0 to 4, else [OII] 3727,3729.
void line_zooms(draw::Canvas& c);

// ---- Results text block -----------------------------------------------------------
// On the whole page (viewport and window 0 .. 1), after the panels.
void text_block(draw::Canvas& c, const PageFrame& f);

}  // namespace vesk
