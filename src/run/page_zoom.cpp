// The zoom panels of the lower row of the result page: five stretches of
// the continuum with the fit.

#include <cmath>
#include <string>

#include "common/run_state.h"
#include "common/text.h"
#include "run/page.h"
#include "run/page_util.h"

namespace vesk {

using page::f;

namespace {

struct ZoomPanel {
    float vx1, vx2;
    double x1, x2;
    const char* title;
};

constexpr ZoomPanel kContinuumPanels[] = {
    {0.05f, 0.18f, 3500.0, 4500.0, "Balmer+CaII H,K"},
    {0.18f, 0.31f, 4820.0, 4899.0, "H\\gb"},
    {0.31f, 0.44f, 5130.0, 5210.0, "Mg"},
    {0.44f, 0.57f, 6521.0, 6599.0, "H\\ga"},
    {0.57f, 0.70f, 8440.0, 8590.0, "Ca II triplet"},
};

// The title just above the panel.
void zoom_title(draw::Canvas& c, const std::string& title) {
    c.swin(0.0f, 1.0f, 0.0f, 1.0f);
    c.sch(0.45f);
    c.sci(100);
    c.ptxt(0.5f, 1.05f, 0.0f, 0.5f, trim(title));
}

void zoom_frame(draw::Canvas& c) {
    c.sch(0.45f);
    c.sci(100);
    c.box("BCNST", 0.0f, 0, "BC", 0.0f, 0);
    c.sch(0.65f);
}

void zoom_background(draw::Canvas& c, double x1, double x2, double y1, double y2) {
    c.swin(f(x1), f(x2), f(y1), f(y2));
    c.sci(22);
    c.rect(f(x1), f(x2), f(y1), f(y2));
}

}  // namespace

void windows(draw::Canvas& c, const PageFrame& fr, double x1, double x2, const std::string& title) {
    // The range of the best fit over the panel's grid points.
    bool any = false;
    double y1 = 0.0, y2 = 0.0;
    for (int k = 1; k <= mv.nglambda; ++k) {
        const double x = mv.grlambda(k);
        if (x < x1 || x > x2) continue;
        const double s = mv.synthesy(k);
        y1 = any ? std::min(y1, s) : s;
        y2 = any ? std::max(y2, s) : s;
        any = true;
    }
    if (!any || (y1 == 0.0 && y2 == 0.0)) {
        // Nothing of the fit to show: a panel without height is left empty.
        zoom_title(c, title);
        c.sch(0.65f);
        zoom_background(c, x1, x2, 0.0, 1.0);
        zoom_frame(c);
        return;
    }
    const double ymin = y1 - 0.2 * std::fabs(y1), ymax = y2 + 0.2 * std::fabs(y2);
    zoom_title(c, title);
    c.sch(0.65f);
    zoom_background(c, x1, x2, ymin, ymax);
    const Bounds b{x1, x2, ymin, ymax};
    stellar_curves(c, fr, b);
    observed_and_fit_curves(c, fr, b);
    nebular_curves(c, fr, b, false);
    zoom_frame(c);
}

void continuum_zooms(draw::Canvas& c, const PageFrame& fr) {
    for (const ZoomPanel& p : kContinuumPanels) {
        c.vport(p.vx1, p.vx2, 0.205f, 0.34f);
        windows(c, fr, p.x1, p.x2, p.title);
    }
}

}  // namespace vesk
