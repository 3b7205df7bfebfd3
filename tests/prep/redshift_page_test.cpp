/*
 * Checks the pieces of the redshift page one by one, then the page as a whole. The first tests
 * give small inputs to the helpers that work out scales, plot windows, legend lines, zoom panels,
 * clipped lines and ticks. The last builds a complete search result and spectrum, lets
 * redshift_plot_page draw on a recorder and reads the recorded calls back. Velocities are written
 * in km/s and divided by the speed of light, because the search result holds them as redshifts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "draw/recorder.h"
#include "prep/redshift_plot.h"
#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;
using F = std::vector<float>;
constexpr double c_kms = kSpeedOfLight;

TEST(RedshiftPage, FluxScaleAndWindows) {
    // The middle of the flux range; when that is 0 the largest |flux|; 1 for no flux.
    EXPECT_EQ(redshift_flux_scale(V{1, 3, 2}, 3), 2.0);
    // The limits -2 and 2 have their middle at 0, which cannot serve as a divisor, so the largest
    // absolute flux, 2, takes over.
    EXPECT_EQ(redshift_flux_scale(V{-2, 1, 2}, 3), 2.0);
    EXPECT_EQ(redshift_flux_scale(V{0, 0, 0}, 3), 1.0);

    // Even whole limits move one Ångström inwards; a tenth of margin in y.
    PlotWindow w = spectrum_window(V{4000, 4001, 4002, 4003.5}, V{1, 2, 3, 4}, 4, 2.0);
    // 4000 is whole and even, so it moves to 4001; the upper limit 4003.5 is not whole and stays.
    EXPECT_EQ(w.x1, 4001.0f);
    EXPECT_EQ(w.x2, 4003.5f);
    // Divided by the scale 2 the fluxes run from 0.5 to 2.0, and the margins give 0.5 * 0.9 = 0.45
    // and 2.0 * 1.1 = 2.2.
    EXPECT_FLOAT_EQ(w.y1, 0.45f);
    EXPECT_FLOAT_EQ(w.y2, 2.2f);
    w = spectrum_window(V{3999, 4000, 4002}, V{0, 0, 0}, 3, 1.0);  // all fluxes 0
    EXPECT_EQ(w.x1, 3999.0f);
    EXPECT_EQ(w.x2, 4001.0f);
    // Fluxes that are all 0 would give a window without height, so it becomes 0 to 1.
    EXPECT_EQ(w.y1, 0.0f);
    EXPECT_EQ(w.y2, 1.0f);
    // Mostly negative fluxes: the scale is negative and the scaled fluxes run
    // from -0.5 to 2.5; the window holds them, lower limit first.
    const double negative = redshift_flux_scale(V{-10, -3, 2}, 3);
    EXPECT_EQ(negative, -4.0);
    w = spectrum_window(V{4001, 4002, 4003}, V{-10, -3, 2}, 3, negative);
    // A negative lower limit is multiplied by 1.1, not 0.9, so that the margin still points
    // outwards: -0.5 becomes -0.55.
    EXPECT_FLOAT_EQ(w.y1, -0.55f);
    EXPECT_FLOAT_EQ(w.y2, 2.75f);

    // A zoom takes the points whose rest wavelength lies in its interval.
    const V lam = {5000, 5001.25, 5002.5, 6250}, flux = {-1, 5, 2, 100};  // at rest 4000, 4001, 4002, 5000
    // Both ends of the interval belong to it, so the fluxes -1 and 5 count, while 2 and 100 at
    // rest 4002 and 5000 do not. With the margin that gives -1.1 to 5.5.
    w = zoom_window(lam, flux, 4, 0.25, 4000.0, 4001.0);
    EXPECT_EQ(w.x1, 4000.0f);
    EXPECT_EQ(w.x2, 4001.0f);
    EXPECT_FLOAT_EQ(w.y1, -1.1f);
    EXPECT_FLOAT_EQ(w.y2, 5.5f);
    w = zoom_window(lam, flux, 4, 0.25, 6000.0, 6100.0);  // no point
    EXPECT_EQ(w.y1, 0.0f);
    EXPECT_EQ(w.y2, 1.0f);

    RedshiftSearch r;
    r.z_output = 1000.0 / c_kms;
    r.ce_array = Vec1<double>{0, 0}, r.ca_array = Vec1<double>{0, 0}, r.cp_array = Vec1<double>{0, 0};
    w = correlation_window(r);
    // The window reaches 600 km/s to each side of the output velocity: 1000 - 600 and 1000 + 600.
    EXPECT_FLOAT_EQ(w.x1, 400.0f);
    EXPECT_FLOAT_EQ(w.x2, 1600.0f);
    EXPECT_EQ(w.y1, 0.0f);  // all three correlations 0
    EXPECT_EQ(w.y2, 1.0f);
    // The three curves share one y range, so the new limits come from this array alone while the
    // others are still 0.
    r.ce_array = Vec1<double>{-2, 10};
    w = correlation_window(r);
    EXPECT_FLOAT_EQ(w.y1, -2.2f);
    EXPECT_FLOAT_EQ(w.y2, 11.0f);
}

TEST(RedshiftPage, Legend) {
    RedshiftSearch r;
    r.z_efound = 6010.0 / c_kms;
    r.z_afound = -35.5 / c_kms;
    r.z_pfound = 0.0;
    r.z__gauss = 5999.19 / c_kms;
    r.z_errors = 65.19 / c_kms;
    // The value of emission picks the line that carries the error: 1 emission, 0 absorption, -1
    // poststarburst. The Gaussian line carries it in each case and takes the colour of the picked
    // line.
    struct Case {
        int emission;
        std::vector<std::string> texts;
        std::vector<int> colours;
    } cases[] = {
        {1,
         {"- Emission:      +6010.00\\(2233)65.19 \\(2219)", "- Gaussian:      +5999.19\\(2233)65.19 \\(2219)",
          "- Absorption:    -35.50", "- Poststarburst: +0.00", "- Spectrum: out/a\\_b\\{1\\}\\^2\\\\.redshift"},
         {65, 65, 64, 61, 100}},
        {0,
         {"- Emission:      +6010.00", "- Gaussian:      +5999.19\\(2233)65.19 \\(2219)",
          "- Absorption:    -35.50\\(2233)65.19 \\(2219)", "- Poststarburst: +0.00",
          "- Spectrum: out/a\\_b\\{1\\}\\^2\\\\.redshift"},
         {65, 64, 64, 61, 100}},
        {-1,
         {"- Emission:      +6010.00", "- Gaussian:      +5999.19\\(2233)65.19 \\(2219)", "- Absorption:    -35.50",
          "- Poststarburst: +0.00\\(2233)65.19 \\(2219)", "- Spectrum: out/a\\_b\\{1\\}\\^2\\\\.redshift"},
         {65, 61, 64, 61, 100}},
    };
    // The spectrum's name comes last in the list but stands highest on the page.
    const F ys = {0.93f, 0.90f, 0.87f, 0.84f, 0.98f};
    for (const Case& c : cases) {
        r.emission = c.emission;
        const std::vector<PlotText> lines = redshift_legend(r, "  out/a_b{1}^2\\.redshift  ");
        ASSERT_EQ(lines.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(lines[k].text, c.texts[k]) << c.emission;
            EXPECT_EQ(lines[k].colour, c.colours[k]) << c.emission << " " << k;
            EXPECT_EQ(lines[k].x, 0.05f);
            EXPECT_EQ(lines[k].y, ys[k]);
        }
    }
}

TEST(RedshiftPage, ZoomPanels) {
    struct Case {
        int emission, which;
        double lo, hi;
        std::vector<std::string> labels;
    } cases[] = {
        {1, 1, 6501, 6634, {"H\\(0627)"}},
        {0, 1, 3953, 4047, {"D4000"}},
        {-1, 1, 3923, 4017, {"H\\(0631)"}},
        {1, 2, 4814, 5057, {"H\\(0628)", "[OIII]", "[OIII]", "\\d4959\\u", "\\d5007\\u"}},
        {0, 2, 5123.761, 5213.761, {"Mgb"}},
        {-1, 2, 4054, 4148, {"H\\(0630)"}},
    };
    for (const Case& c : cases) {
        const ZoomPanel z = zoom_panel(c.emission, c.which);
        EXPECT_EQ(z.lo, c.lo);
        EXPECT_EQ(z.hi, c.hi);
        ASSERT_EQ(z.labels.size(), c.labels.size());
        for (std::size_t k = 0; k < c.labels.size(); ++k) EXPECT_EQ(z.labels[k].text, c.labels[k]);
        EXPECT_EQ(z.xtick, c.which == 1 ? 25.0f : 40.0f);
    }
    EXPECT_EQ(zoom_panel(1, 2).labels[3].drop, 0.08f);
    // The marker lies in the middle of its panel: (5123.761 + 5213.761) / 2 = 5168.761.
    EXPECT_EQ(zoom_panel(0, 2).markers.back(), 5168.761f);
}

TEST(RedshiftPage, ClippingMarkersAndTicks) {
    const PlotWindow w{0.0f, 10.0f, 0.0f, 1.0f};
    // A line crossing the window, leaving and coming back: two runs, ends on the edges.
    const std::vector<PolyRun> runs = clip_polyline(F{-5, 5, 15, 5, 8}, F{0.5, 0.5, 0.5, 0.5, 0.5}, w);
    ASSERT_EQ(runs.size(), 2u);
    // The step from -5 to 5 is cut at 0 and the step from 5 to 15 at 10. The point at 15 ends this
    // run, and the way back starts a new one at 10.
    EXPECT_EQ(runs[0].x, (F{0, 5, 10}));
    EXPECT_EQ(runs[1].x, (F{10, 5, 8}));
    EXPECT_TRUE(clip_polyline(F{-5, 20}, F{2, 2}, w).empty());
    // Both ends lie outside, yet the line crosses the window from (0, 0) to (10, 1), so a segment
    // may not be dropped for its end points alone.
    const std::vector<PolyRun> diagonal = clip_polyline(F{-10, 20}, F{-1, 2}, w);
    ASSERT_EQ(diagonal.size(), 1u);
    EXPECT_EQ(diagonal[0].x, (F{0, 10}));
    EXPECT_FLOAT_EQ(diagonal[0].y[1], 1.0f);
    // The NaN breaks the line. The lone point before it makes no run, which leaves just the one
    // from 3 to 4.
    EXPECT_EQ(clip_polyline(F{1, std::nanf(""), 3, 4}, F{0.5, 0.5, 0.5, 0.5}, w).size(), 1u);
    // Points on the edge count as inside.
    EXPECT_TRUE(in_window(10.0f, 0.0f, w));
    EXPECT_FALSE(in_window(10.5f, 0.5f, w));

    F xs, ys;
    vertical_marker(3.0f, PlotWindow{0, 1, 1.0f, 4.0f}, xs, ys);
    // Thirty points in steps of (4 - 1) / 30 = 0.1 start on the lower limit and end at 3.9, one
    // step below the upper one.
    ASSERT_EQ(ys.size(), 30u);
    EXPECT_EQ(xs, F(30, 3.0f));
    EXPECT_EQ(ys.front(), 1.0f);
    EXPECT_FLOAT_EQ(ys.back(), 3.9f);

    const std::vector<TickLabel> ticks = tick_labels(6501.0f, 6634.0f, 25.0f);
    // Ticks sit on multiples of the step inside the range: 6525, 6550, 6575, 6600 and 6625.
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_EQ(ticks.front().x, 6525.0f);
    EXPECT_EQ(ticks.front().text, "6525");
    EXPECT_EQ(ticks.back().text, "6625");
    EXPECT_EQ(tick_labels(4814.0f, 5057.0f, 40.0f).front().text, "4840");
}

// The page drawn on the recorder: its file at its name, the panels in their
// viewports, the spectrum's name escaped in the legend.
TEST(RedshiftPage, DrawnThroughTheDrawingLayer) {
    testkit::TempDir dir;
    RedshiftSearch r;
    r.emission = 1;
    r.z_output = r.z_efound = 600.0 / c_kms;
    r.nvel_pts = 81;
    r.velocity.assign(81, 0.0);
    r.ce_array.assign(81, 0.0);
    r.ca_array.assign(81, 0.0);
    r.cp_array.assign(81, 0.0);
    for (int i = 1; i <= 81; ++i) {
        // The velocities run from 200 to 1000 km/s. The correlation below peaks at point 41, which
        // is 600 km/s, the same value as z_output.
        r.velocity(i) = (-400.0 + 10.0 * (i - 1) + 600.0) / c_kms;
        r.ce_array(i) = std::exp(-0.5 * std::pow((10.0 * (i - 41)) / 50.0, 2));
    }
    V lam(3000), flux(3000);
    for (int i = 0; i < 3000; ++i) {
        lam[i] = 3700.0 + 2.0 * i;
        // An emission line near where H-alpha falls at 600 km/s: about 6563 * 1.002 = 6576. That
        // puts it inside the first zoom panel for emission, 6501 to 6634 at rest.
        flux[i] = 1.0 + std::exp(-0.5 * std::pow((lam[i] - 6576.0) / 3.0, 2));
    }
    draw::Recorder rec;
    ASSERT_TRUE(redshift_plot_page(lam, flux, 3000, r, "gal_01.redshift", rec));
    // The file name is the spectrum's name as given, without the escapes of the legend, plus a
    // suffix; its content must equal what the recorder holds.
    EXPECT_EQ(testkit::slurp("gal_01.redshift.coL.eps"), rec.text());
    std::vector<std::vector<float>> vps;
    for (const draw::Call& c : rec.of("vport")) vps.push_back(c.nums);
    ASSERT_EQ(vps.size(), 5u);
    EXPECT_EQ(vps[0], (F{0.05f, 0.70f, 0.35f, 0.90f}));
    EXPECT_EQ(vps[2], (F{0.05f, 0.2566f, 0.10f, 0.27f}));
    bool named = false;
    for (const draw::Call& c : rec.of("ptxt")) named |= c.texts[0] == "- Spectrum: gal\\_01.redshift";
    EXPECT_TRUE(named);
    EXPECT_EQ(rec.calls().back().op, "end");
}

}  // namespace
}  // namespace vesk
