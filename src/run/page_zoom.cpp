// The zoom panels of the lower row of the result page: five stretches of
// the continuum with the fit.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "common/text.h"
#include "run/page.h"
#include "run/page_util.h"

namespace vesk {

using page::f;

namespace {

// vx1 and vx2 are the panel's left and right edges across the page, x1 and x2 the wavelengths
// drawn between them. The vertical edges are not held here, since continuum_zooms gives every
// panel the same ones.
struct ZoomPanel {
    float vx1, vx2;
    double x1, x2;
    const char* title;
};

// Each vx2 repeats the next vx1, so the five panels touch; moving one edge alone opens a gap or an
// overlap.
constexpr ZoomPanel kContinuumPanels[] = {
    {0.05f, 0.18f, 3500.0, 4500.0, "Balmer+CaII H,K"},
    {0.18f, 0.31f, 4820.0, 4899.0, "H\\gb"},
    {0.31f, 0.44f, 5130.0, 5210.0, "Mg"},
    {0.44f, 0.57f, 6521.0, 6599.0, "H\\ga"},
    {0.57f, 0.70f, 8440.0, 8590.0, "Ca II triplet"},
};

// The title just above the panel.
void zoom_title(draw::Canvas& c, const std::string& title) {
    // The unit window makes the text position a fraction of the panel: 0.5 is its middle, 1.05
    // just above its top. It replaces any data window, so the title must come before
    // zoom_background.
    c.swin(0.0f, 1.0f, 0.0f, 1.0f);
    c.sch(0.45f);
    c.sci(100);
    c.ptxt(0.5f, 1.05f, 0.0f, 0.5f, trim(title));
}

// Called after the curves, so that the background and the lines do not cover the axes.
void zoom_frame(draw::Canvas& c) {
    c.sch(0.45f);
    c.sci(100);
    c.box("BCNST", 0.0f, 0, "BC", 0.0f, 0);
    c.sch(0.65f);
}

// The window set here stays in force for the curves drawn next, which are given in wavelength and
// flux.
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
        const double s = mv.synthesy(k);
        if (x < x1 || x > x2 || !std::isfinite(s)) continue;  // a value that is not finite sets no limit
        y1 = any ? std::min(y1, s) : s;
        y2 = any ? std::max(y2, s) : s;
        any = true;
    }
    // Limits that are both zero would give a window of no height, so 0 to 1 stands in.
    if (!any || (y1 == 0.0 && y2 == 0.0)) {
        // Nothing of the fit to show: a panel without height is left empty.
        zoom_title(c, title);
        c.sch(0.65f);
        zoom_background(c, x1, x2, 0.0, 1.0);
        zoom_frame(c);
        return;
    }
    // Each margin is a fifth of its own limit's size, so it widens outward for negative values
    // too: 0.8 and 1.2 give 0.64 and 1.44, while -0.5 as the lower limit gives -0.6.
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

// x1 to x2 is the stretch drawn, while lo to hi only chooses the residuals that set the height.
// The list of lines must not be empty, as its first entry places the profiles.
void win_lin(draw::Canvas& c, double x1, double x2, double lo, double hi, const std::vector<int>& lines,
             const std::string& title) {
    // The range of the residual over the limit range; without a point, 0 .. 1.
    const Vec1<double> residual = page::grid_copy(mv.residual);
    // The copy has nglambda values, so residual(k) exists at every k of this loop even where the
    // stored array is short.
    bool any = false;
    double y1 = 0.0, y2 = 0.0;
    for (int k = 1; k <= mv.nglambda; ++k) {
        const double r = residual(k);
        if (mv.grlambda(k) < lo || mv.grlambda(k) > hi || !std::isfinite(r)) continue;
        y1 = any ? std::min(y1, r) : r;
        y2 = any ? std::max(y2, r) : r;
        any = true;
    }
    double ymin = 0.0, ymax = 1.0;
    if (any) {
        ymin = y1 - 0.2 * std::max(std::fabs(y1), std::fabs(y2));
        // ymin is already lowered here, so its margin feeds into this one: limits -1 and 0.5 give
        // -1.2, then 0.5 + 0.2 * 1.2 = 0.74.
        ymax = y2 + 0.2 * std::max(std::fabs(ymin), std::fabs(y2));
        // Residuals that are all zero end here with both limits at 0.
        if (ymin >= ymax) {
            ymin = 0.0;
            ymax = 1.0;
        }
    }
    zoom_title(c, title);
    c.sch(0.65f);
    zoom_background(c, x1, x2, ymin, ymax);
    c.slw(3);
    c.sci(16);
    c.line(page::floats(mv.grlambda, 1, mv.nglambda), page::floats(residual));
    c.slw(1);

    // The Gaussian profiles of the fitted lines, block by block (best, mean,
    // median), each on the level of the block's first line, and their sum.
    constexpr int kPoints = 400;
    constexpr double kInverseLight = 3.335640952e-6;  // s/km: 1 / 299792.458
    for (int b = 1; b <= 3; ++b) {
        auto value = [&](int line, int p) { return mv.paramfit(21 * (line - 1) + 7 * (b - 1) + p); };
        std::vector<float> x(kPoints), sum(kPoints, 0.0f), profile(kPoints);
        const double first = value(lines.front(), 1);
        // The 400 points run in steps of 0.5 from 100 below the first line's parameter 1 to 99.5
        // above it.
        for (int m = 0; m < kPoints; ++m) x[m] = f(first - 100.0 + 0.5 * m);
        std::vector<double> total(kPoints, 0.0);
        double level = 0.0;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const int line = lines[n];
            // Parameter 4 is a velocity in km/s that shifts the centre: 300 moves 5007 by about
            // 5.01.
            const double centre = value(line, 1) * (1.0 + value(line, 4) * kInverseLight);
            // With the root of 2 in the width, the exponent below is the usual -dx²/(2σ²),
            // parameter 3 being σ.
            const double width = std::sqrt(2.0) * value(line, 3);
            const double amplitude = value(line, 2);
            if (n == 0) level = value(line, 5);
            for (int m = 0; m < kPoints; ++m) {
                const double xm = first - 100.0 + 0.5 * m;
                // A line without width draws its level, like a line without amplitude.
                const double g = width > 0.0 ? amplitude * std::exp(-std::pow((xm - centre) / width, 2)) : 0.0;
                total[m] += g;
                profile[m] = f(g + level);
            }
            // The level enters the sum once, however many lines there are; the profiles each carry
            // it separately.
            if (n == 0)
                for (double& t : total) t += level;
            c.slw(2);
            c.sci(n == 0 ? 111 : n == 1 ? 112 : 114);
            c.line(x, profile);
            c.slw(1);
        }
        for (int m = 0; m < kPoints; ++m) sum[m] = f(total[m]);
        c.slw(1);
        c.sci(100);
        c.sls(2);
        c.line(x, sum);
        c.sls(1);
        c.slw(1);
    }
    zoom_frame(c);
}

void line_zooms(draw::Canvas& c) {
    struct LinePanel {
        float vx1, vx2;
        double lo, hi, x1, x2;
        const char* title;
        std::vector<int> lines;
    };
    // The 4363 panel needs both conditions; otherwise the slot shows the [OII] pair.
    const bool oiii_4363 = mv.physical(17) == 1 && mv.flag_bpt >= 0 && mv.flag_bpt <= 4;
    // Only the 4363 panel has a limit range narrower than its drawn stretch, so residuals outside
    // 4353 to 4373 do not set its height.
    const LinePanel first = oiii_4363
                                ? LinePanel{0.05f, 0.18f, 4353.0, 4373.0, 4323.0, 4399.0, "Te [OIII] 4363", {17}}
                                : LinePanel{0.05f, 0.18f, 3690.0, 3750.0, 3690.0, 3750.0, "[OII] 3727,3729", {2, 3}};
    const LinePanel panels[] = {
        first,
        {0.18f, 0.31f, 4821.0, 4899.0, 4821.0, 4899.0, "H\\gb", {24}},
        {0.31f, 0.44f, 4910.0, 5080.0, 4910.0, 5080.0, "[OIII] 4959,5007", {26, 28}},
        {0.44f, 0.57f, 6510.0, 6620.0, 6510.0, 6620.0, "H\\ga", {40, 41, 42}},
        {0.57f, 0.70f, 6681.0, 6771.0, 6681.0, 6771.0, "ne [SII] 6717,6730", {44, 45}},
    };
    for (const LinePanel& p : panels) {
        c.vport(p.vx1, p.vx2, 0.205f, 0.34f);
        win_lin(c, p.x1, p.x2, p.lo, p.hi, p.lines, p.title);
    }
}

// The slots are those of line_zooms, so both sets on one page would overlap.
void continuum_zooms(draw::Canvas& c, const PageFrame& fr) {
    for (const ZoomPanel& p : kContinuumPanels) {
        c.vport(p.vx1, p.vx2, 0.205f, 0.34f);
        windows(c, fr, p.x1, p.x2, p.title);
    }
}

}  // namespace vesk
