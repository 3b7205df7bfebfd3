// The result page on the recorder (its calls as the page makes them) and on
// giza (the file, rendered by ghostscript), from a fitted spectrum in the
// run state.

#include "run/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/run_state.h"
#include "draw/giza_canvas.h"
#include "draw/recorder.h"
#include "input/plot_config.h"
#include "page_fixture.h"
#include "testkit.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using draw::Call;
using draw::Recorder;

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::array<float, 4> four(const Call& c) { return {c.nums.at(0), c.nums.at(1), c.nums.at(2), c.nums.at(3)}; }

void settings(int m_frames, int mp3, int itext = 0) { pagetest::plot_settings(m_frames, mp3, itext); }
using pagetest::frame_of_state;

// Text of the page's problem block and what it printed, drawn on a recorder.
std::string draw_recorded(Recorder& r) {
    testing::internal::CaptureStdout();
    PlotVESKv02(r);
    return testing::internal::GetCapturedStdout();
}

TEST(PageSettings, DefaultFileUntilAPlotConfigurationIsRead) {
    testkit::TempDir dir;
    reset_run_state();
    Create_PLOT("PLOT.config");
    int keep = 1;
    StateConfig read;
    ReadPLOTcon("PLOT.config", "run.LOG", read.axesvesk, read.m_frames, read.mp1_mode, read.mp2_mode, read.mp3_mode,
                read.itext_on, read.icolourz, read.isfhvesk, read.izoom_in, read.red_plot, read.typesynt, keep, 0);
    ASSERT_EQ(keep, 1);
    const PageSettings s = page_settings();  // nothing read yet
    EXPECT_EQ(s.m_frames, read.m_frames);
    EXPECT_EQ(s.mp1_mode, read.mp1_mode);
    EXPECT_EQ(s.mp2_mode, read.mp2_mode);
    EXPECT_EQ(s.mp3_mode, read.mp3_mode);
    EXPECT_EQ(s.itext_on, read.itext_on);
    EXPECT_EQ(s.icolourz, read.icolourz);
    EXPECT_EQ(s.isfhvesk, read.isfhvesk);
    EXPECT_EQ(s.izoom_in, read.izoom_in);
    settings(1, 2);
    EXPECT_EQ(page_settings().m_frames, 1);
    EXPECT_EQ(page_settings().mp3_mode(2), 2);
}

TEST(PageWindow, AutomaticManualAndEmptyWindows) {
    struct Case {
        const char* what;
        int zoom;
        std::array<double, 6> axes;
        bool blank;  // no point with fit and flux
        bool drawable;
        double xpmin, xpmax, ypmin, ypmax;
        int ipmin, ipmax;
    };
    pagetest::fitted_spectrum();
    double ymax0 = 0.0;
    for (int k = 1; k <= mv.nglambda; ++k)
        if (mv.grfluxes(k) > 0.0) ymax0 = std::max(ymax0, mv.synthesy(k));
    // grid 2750 + 5(k - 1): 3000 is point 51, 9500 point 1351
    const Case cases[] = {
        {"automatic", 0, {}, false, true, 3000.0 - 950.0, 9500.0 + 950.0, 0.0, 1.2 * ymax0, 1, 1401},
        {"manual", 1, {4000, 5002, 100, -0.5, 1.5, 0.2}, false, true, 4000, 5002, -0.5, 1.5, 251, 451},
        // a window beyond the grid: no first point in it (2), or no last point (n - 1)
        {"manual, above the grid", 1, {20000, 30000, 0, 0, 1, 0}, false, true, 20000, 30000, 0, 1, 2, 1401},
        {"manual, below the grid", 1, {100, 200, 0, 0, 1, 0}, false, true, 100, 200, 0, 1, 1, 1400},
        {"manual, upside down", 1, {5000, 4000, 0, 0, 1, 0}, false, true, 5000, 4000, 0, 1, 2, 1400},
        {"empty", 0, {}, true, false, 0, 0, 0, 0, 0, 0},
        {"empty, manual", 1, {4000, 5000, 0, 0, 1, 0}, true, true, 4000, 5000, 0, 1, 251, 451},
    };
    for (const Case& c : cases) {
        pagetest::fitted_spectrum();
        if (c.blank) mv.synthesy.fill(0.0);
        settings(3, 1);
        mv.izoom_in = c.zoom;
        for (int k = 1; k <= 6; ++k) mv.axesvesk(k) = c.axes[k - 1];
        PageFrame f;
        f.set = page_settings();
        ASSERT_EQ(page_window(f), c.drawable) << c.what;
        if (!c.drawable) continue;
        EXPECT_DOUBLE_EQ(f.xpmin, c.xpmin) << c.what;
        EXPECT_DOUBLE_EQ(f.xpmax, c.xpmax) << c.what;
        EXPECT_DOUBLE_EQ(f.ypmin, c.ypmin) << c.what;
        EXPECT_DOUBLE_EQ(f.ypmax, c.ypmax) << c.what;
        EXPECT_EQ(f.ipmin, c.ipmin) << c.what;
        EXPECT_EQ(f.ipmax, c.ipmax) << c.what;
        EXPECT_EQ(f.xptick, c.zoom ? c.axes[2] : 0.0) << c.what;
    }
}

TEST(PageWindow, ClippedCopiesAndUntouchedResults) {
    // automatic: ypmin 0, negative parts drawn at 0, the grid's ends at 0
    pagetest::fitted_spectrum();
    settings(3, 1);
    mv.best_stellar_part(700) = -0.3;
    mv.best_stellar_part(1) = 0.4;
    mv.best_nebular_part(1401) = 0.4;
    mv.best_nebular_part(600) = 50.0;
    const Vec1<double> ste = mv.best_stellar_part, neb = mv.best_nebular_part;
    PageFrame f = frame_of_state();
    EXPECT_EQ(f.best_stellar_part(700), 0.0);
    EXPECT_EQ(f.best_stellar_part(1), 0.0);
    EXPECT_EQ(f.best_nebular_part(1401), 0.0);
    EXPECT_EQ(f.best_nebular_part(600), f.ypmax);
    EXPECT_EQ(f.best_stellar_part(800), mv.best_stellar_part(800));
    EXPECT_EQ(mv.best_stellar_part, ste);
    EXPECT_EQ(mv.best_nebular_part, neb);

    // manual: outside the wavelength range at ypmin, or at 0 where ypmin is negative
    for (double ypmin : {0.2, -0.5}) {
        pagetest::fitted_spectrum();
        settings(3, 1);
        mv.izoom_in = 1;
        mv.axesvesk = Vec1<double>{4000, 5000, 100, ypmin, 1.5, 0.2};
        f = frame_of_state();
        EXPECT_EQ(f.best_stellar_part(200), std::max(ypmin, 0.0)) << ypmin;  // 3745 Å
        EXPECT_EQ(f.best_nebular_part(500), std::max(ypmin, 0.0)) << ypmin;  // 5245 Å
        EXPECT_EQ(f.best_stellar_part(300), std::max(mv.best_stellar_part(300), std::max(ypmin, 0.0))) << ypmin;
    }
}

TEST(PageColours, RampOfFourMetallicitiesAndTheBlockColours) {
    pagetest::fitted_spectrum();
    Recorder r;
    pgplotcolor(r);
    auto colour = [&](int ci) {
        std::vector<float> rgb;
        for (const Call& c : r.of("scr"))
            if (c.nums[0] == ci) rgb = {c.nums[1], c.nums[2], c.nums[3]};
        return rgb;
    };
    EXPECT_EQ(colour(151), (std::vector<float>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(colour(152), (std::vector<float>{0.25f, 0.0f, 0.75f}));
    EXPECT_EQ(colour(153), (std::vector<float>{0.5f, 0.0f, 0.5f}));
    EXPECT_EQ(colour(154), (std::vector<float>{0.75f, 0.0f, 0.25f}));
    EXPECT_TRUE(colour(155).empty());
    EXPECT_EQ(colour(22), (std::vector<float>{0.97f, 0.97f, 0.97f}));
    EXPECT_EQ(colour(115), (std::vector<float>{0.67f, 0.184f, 0.3529f}));
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(mv.metallicity_colours(m), 150 + m);
    for (int k = 5; k <= 10; ++k) EXPECT_EQ(mv.metallicity_colours(k), 105 + k);
    EXPECT_EQ(mv.metallicity_colours(11), 0);
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(block_colour(m), 109 + m);

    // Beyond six blocks the ramp colour; beyond the device's indices the last one.
    mv.num_mets = 130;
    r.clear();
    pgplotcolor(r);
    EXPECT_EQ(block_colour(6), 115);
    EXPECT_EQ(block_colour(7), 157);
    EXPECT_EQ(block_colour(121), 271);
    EXPECT_EQ(block_colour(130), 271);
    for (const Call& c : r.of("scr")) EXPECT_LE(c.nums[0], draw::kMaxColourIndex);
}

TEST(SpectrumPanel, FluxLabels) {
    const std::string p = "F\\d\\gl\\u [erg s\\u-1\\d cm\\u-2\\d \\A\\u-1\\d] \\(2235) ";
    ASSERT_EQ(p.size(), 49u);
    struct Case {
        double v;
        std::string label;
    };
    const Case cases[] =
        {
            {2.5e-17, p + "2.50000x10\\u-17\\d"},    {1.0, p + "1.00000"},
            {1.2345e-16, p + "1.23450x10\\u-16\\d"}, {12.0, p + "1.20000x10\\u1\\d"},
            {1.0e-120, p + "0.10000-119"},  // three-digit exponent: the text as written
        };
    for (const Case& c : cases) EXPECT_EQ(flux_label(c.v), c.label) << c.v;

    pagetest::fitted_spectrum();
    settings(2, 1);
    mv.galsnorm = 2.5e-17;
    Recorder r;
    spectrum_panel(r, frame_of_state());
    const Call lab = r.of("label").at(0);
    EXPECT_EQ(lab.texts, (std::vector<std::string>{"Wavelength [\\A]", p + "2.50000x10\\u-17\\d", ""}));
    EXPECT_FLOAT_EQ(lab.ch, 0.75f);
}

TEST(SpectrumPanel, CurvesBoxAndNebularShare) {
    pagetest::fitted_spectrum();
    settings(3, 1);
    mv.mp1_mode = Vec1<int>{3, 2, 1, 0, 1};
    const PageFrame f = frame_of_state();
    Recorder r;
    spectrum_panel(r, f);
    const std::vector<Call> lines = r.of("line");
    // stellar mean (101), observed (16, width 3), fit mean (111), smoothed (100), nebular (102)
    std::vector<int> colours;
    for (const Call& c : lines) colours.push_back(c.ci);
    EXPECT_EQ(colours, (std::vector<int>{101, 16, 111, 100, 102}));
    EXPECT_EQ(lines[1].lw, 3);
    // the nebular part over the window's points only, hatched
    EXPECT_EQ(lines[4].x.size(), static_cast<std::size_t>(f.ipmax - f.ipmin + 1));
    EXPECT_FLOAT_EQ(lines[4].x.front(), static_cast<float>(mv.grlambda(f.ipmin)));
    EXPECT_EQ(r.of("shs").at(0).nums, (std::vector<float>{65.0f, 2.5f, 0.9f}));
    // the smoothed curve is 0 outside the model range, and the state keeps its own
    EXPECT_EQ(lines[3].y.front(), 0.0f);
    EXPECT_EQ(lines[3].y.back(), 0.0f);
    EXPECT_GT(mv.grsmooth(1), 0.0);
    // envelope segments: dashed in colour 112 (stellar), solid 21 (fit)
    int dashed = 0, solid = 0;
    for (const Call& c : r.of("poly")) {
        if (c.ci == 112 && c.ls == 2) ++dashed;
        if (c.ci == 21 && c.ls == 1) ++solid;
    }
    EXPECT_GT(dashed, 1000);
    EXPECT_EQ(dashed + solid, static_cast<int>(r.of("poly").size()));
    // three frames with the residual below: no wavelength numbers or label
    EXPECT_EQ(r.of("box").at(0).texts, (std::vector<std::string>{"BCST1", "BCNST"}));
    EXPECT_EQ(r.of("label").size(), 1u);
    const Call last = r.calls().back();
    EXPECT_EQ(last.ci, 100);
    EXPECT_FLOAT_EQ(last.ch, 0.65f);
    EXPECT_EQ(last.lw, 1);
    EXPECT_EQ(last.ls, 1);
    // nebular share over the common positive range, from the unclipped part
    EXPECT_EQ(mv.integration_rule, 3);
    EXPECT_GT(mv.nebular_share, 0.03);
    EXPECT_LT(mv.nebular_share, 0.1);
    EXPECT_NEAR(mv.nebular_share, mv.nebular_integral / mv.fit_integral, 1e-15);

    // no nebular continuum: -999 and both integrals 0
    mv.best_nebular_part.fill(0.0);
    r.clear();
    spectrum_panel(r, f);
    EXPECT_EQ(mv.nebular_share, -999.0);
    EXPECT_EQ(mv.nebular_integral, 0.0);
    EXPECT_EQ(mv.fit_integral, 0.0);
}

TEST(SpectrumPanel, EnvelopeSegmentsStrictlyInsideTheWindow) {
    pagetest::fitted_spectrum(2);
    settings(2, 1);
    mv.mp1_mode = Vec1<int>{3, 0, 0, 0, 0};
    PageFrame f = frame_of_state();
    // points 400..403: spread touching the bottom, touching the top, inside, beyond the top
    const double ypmax = f.ypmax;
    auto spread = [&](int k, double lo, double hi) {
        mv.solutions.model(1, k) = lo;
        mv.solutions.model(2, k) = hi;
    };
    spread(400, 0.0, 0.5);
    spread(401, 0.2, ypmax);
    spread(402, 0.2, 0.5);
    spread(403, 0.2, ypmax + 1.0);
    Recorder r;
    spectrum_panel(r, f);
    std::vector<float> at;
    for (const Call& c : r.of("poly")) {
        const float x = c.x.at(0);
        if (x >= mv.grlambda(400) && x <= mv.grlambda(403)) at.push_back(x);
        EXPECT_EQ(c.x.size(), 2u);
        EXPECT_EQ(c.x[0], c.x[1]);
    }
    EXPECT_EQ(at, std::vector<float>{static_cast<float>(mv.grlambda(402))});
    // the grid's end points lie outside the window's strict inside only when the window ends there
    f.xpmin = mv.grlambda(402);
    r.clear();
    spectrum_panel(r, f);
    for (const Call& c : r.of("poly")) EXPECT_GT(c.x[0], static_cast<float>(mv.grlambda(402)));
}

TEST(ResidualPanel, HeightAndTick) {
    struct Case {
        double e0, sig, h, tick;
    };
    const Case cases[] = {
        {2.4e-2, 0.01, 0.084, 0.048},   // 3 sigma above e0: 3.5 e0
        {2.4e-2, 0.0, 0.084, 0.048},    // no scatter
        {2.4e-2, 0.005, 0.072, 0.041},  // 3 sigma below e0: 3 e0
        {0.0, 0.01, 0.035, 0.02},       // no errors: 3.5 sigma
        {0.0, 0.0, 1.0, 0.57},          // neither: +-1
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(residual_half_height(c.e0, c.sig), c.h, 1e-15) << c.e0 << " " << c.sig;
        EXPECT_DOUBLE_EQ(residual_tick(c.h), c.tick) << c.h;
    }
}

TEST(ResidualPanel, WindowMaskedStretchesAndBand) {
    pagetest::fitted_spectrum();
    settings(3, 1);
    for (int k = 1; k <= mv.nglambda; ++k) mv.grerrors(k) = mv.grerrors(k) > 0.0 ? 0.024 : 0.0;
    // a stretch of code 1 from the first point (2750 Å, inside the window) and one to the last point
    PageFrame f = frame_of_state();
    ASSERT_LT(f.xpmin, mv.grlambda(1));
    Recorder r;
    residual_panel(r, f);
    EXPECT_EQ(four(r.of("vport").at(0)), (std::array<float, 4>{0.05f, 0.70f, 0.23f, 0.415f}));
    const std::array<float, 4> win = four(r.of("swin").at(0));
    const float h = win[3];
    EXPECT_EQ(win[2], -h);
    EXPECT_TRUE(h == 0.084f || h == 0.072f) << h;
    const float yb = static_cast<float>(h - 0.03 * 2.0 * h);
    // hatched (fill style 3, colour 30): from xpmin over the padding, the bad pixels, to the last point but one, and
    // beyond the grid
    std::vector<std::array<float, 4>> hatched, solid;
    for (const Call& c : r.of("rect")) {
        if (c.fs == 3) hatched.push_back(four(c));
        if (c.ci == 24) solid.push_back(four(c));
    }
    const float x1 = static_cast<float>(f.xpmin), g1 = static_cast<float>(mv.grlambda(1));
    ASSERT_EQ(hatched.size(), 5u);
    EXPECT_EQ(hatched[0], (std::array<float, 4>{x1, 2995.0f, -yb, yb}));
    EXPECT_EQ(hatched[1], (std::array<float, 4>{5570.0f, 5590.0f, -yb, yb}));
    EXPECT_EQ(hatched[2], (std::array<float, 4>{9505.0f, 9745.0f, -yb, yb}));
    EXPECT_EQ(hatched[3], (std::array<float, 4>{x1, g1, -yb, yb}));
    EXPECT_EQ(hatched[4], (std::array<float, 4>{9750.0f, static_cast<float>(f.xpmax), -yb, yb}));
    // emission-line windows, solid in colour 24
    ASSERT_EQ(solid.size(), 2u);
    EXPECT_EQ(solid[0], (std::array<float, 4>{5000.0f, 5015.0f, -yb, yb}));
    EXPECT_EQ(solid[1], (std::array<float, 4>{6550.0f, 6575.0f, -yb, yb}));
    // the band: 3 sigma dashed, 1 sigma in colour 107, from 0 to 0
    const std::vector<Call> lines = r.of("line");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].ls, 2);
    EXPECT_FLOAT_EQ(lines[0].y[1], 3.0f * 0.024f);
    EXPECT_EQ(lines[0].y.front(), 0.0f);
    EXPECT_EQ(lines[0].y.back(), 0.0f);
    EXPECT_EQ(lines[2].ci, 107);
    // zero line and residual over the window's points
    EXPECT_EQ(lines[4].ci, 16);
    EXPECT_EQ(lines[5].ci, 19);
    EXPECT_EQ(lines[5].x.size(), static_cast<std::size_t>(f.ipmax - f.ipmin + 1));
    // points without residual: the padding at both ends and the masked stretch
    const std::vector<Call> moves = r.of("move"), draws = r.of("draw");
    ASSERT_EQ(moves.size(), draws.size());
    EXPECT_EQ(moves.front().nums, (std::vector<float>{2750.0f, 0.0f}));
    EXPECT_EQ(draws.back().nums, (std::vector<float>{9745.0f, 0.0f}));
    // the box carries the two-digit tick and the label sits below the panel
    const Call box = r.of("box").at(0);
    EXPECT_EQ(box.texts, (std::vector<std::string>{"BCNST1", "BCNST1"}));
    EXPECT_FLOAT_EQ(box.nums[2], h == 0.084f ? 0.048f : 0.041f);
    EXPECT_EQ(r.of("ptxt").at(0).texts.at(0), "Wavelength (\\A)");
    EXPECT_FLOAT_EQ(static_cast<float>(f.ypmax), h);  // the residual window stands for the rest of the page

    // no errors and no residual: +-1, no band
    mv.grerrors.fill(0.0);
    mv.grfluxes = mv.synthesy;
    f = frame_of_state();
    r.clear();
    residual_panel(r, f);
    EXPECT_EQ(four(r.of("swin").at(0))[3], 1.0f);
    for (const Call& c : r.of("line")) EXPECT_NE(c.ci, 107);
}

TEST(PopulationPanels, BarWidthsBlocksAndBins) {
    struct Case {
        std::vector<double> aux;
        int i;
        double h;
    };
    const Case cases[] = {
        {{7.0, 8.0, 9.0}, 1, 0.025},   // far neighbours: 0.05 dex wide
        {{7.0, 7.02, 9.0}, 1, 0.01},   // the first: its right neighbour
        {{7.0, 7.02, 9.0}, 2, 0.01},   // the smaller of both sides
        {{7.0, 8.0, 8.03}, 3, 0.015},  // the last: its left neighbour
        {{7.0}, 1, 0.025},             // a single age
        {{0.0, 8.0}, 1, 0.0},          // t <= 0: no width
        {{7.0, 7.0, 8.0}, 2, 0.025},   // no distance: 0.05 dex wide
    };
    for (const Case& c : cases) {
        Vec1<double> a(c.aux);
        EXPECT_NEAR(bar_half_width(a, a.size(), c.i), c.h, 1e-12) << c.aux[1 % c.aux.size()] << " " << c.i;
    }

    // blocks: the last element's metallicity, within 0.01 solar units
    pagetest::fitted_spectrum();
    mv.met_base(7) = 0.008 + 0.0002;   // 0.01 solar units off: still block 2
    mv.met_base(8) = 0.008 + 0.00021;  // just beyond
    struct Member {
        int j, m;
        bool in;
    };
    const Member members[] = {{1, 1, true}, {5, 1, true},  {6, 1, false}, {6, 2, true},
                              {7, 2, true}, {8, 2, false}, {20, 4, true}, {20, 3, false}};
    for (const Member& t : members) EXPECT_EQ(in_metallicity_block(t.j, t.m), t.in) << t.j << " " << t.m;

    // bins: the light panel's first and last take in everything beyond them
    mv.log_base_ages(1) = 6.5;
    mv.log_base_ages(20) = 10.5;
    double lo = 0.0, hi = 0.0;
    age_bin(1, true, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 5.5);
    EXPECT_DOUBLE_EQ(hi, 7.0 + 1e-6);
    age_bin(5, true, lo, hi);
    EXPECT_DOUBLE_EQ(lo, mv.distinct_log_ages(5) - 1e-6);
    EXPECT_DOUBLE_EQ(hi, 11.5);
    age_bin(3, true, lo, hi);
    EXPECT_NEAR(hi - lo, 2e-6, 1e-12);
    age_bin(1, false, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 7.0 - 1e-6);
}

TEST(PopulationPanels, LayoutStackedBarsAndHalfMassText) {
    pagetest::fitted_spectrum();
    settings(2, 1);
    mv.mp2_mode(1) = 3;
    Recorder r;
    const PageFrame f = frame_of_state();
    pgplotcolor(r);
    r.clear();
    population_panels(r, f);
    std::vector<std::array<float, 4>> vps;
    for (const Call& c : r.of("vport")) vps.push_back(four(c));
    EXPECT_EQ(vps, (std::vector<std::array<float, 4>>{{0.74f, 0.995f, 0.68f, 0.70f},
                                                      {0.74f, 0.995f, 0.70f, 0.95f},
                                                      {0.74f, 0.995f, 0.95f, 0.98f},
                                                      {0.74f, 0.995f, 0.43f, 0.68f}}));
    // age window 0.5 beyond the base ages
    EXPECT_FLOAT_EQ(r.of("swin").at(0).nums[0], 6.5f);
    EXPECT_NEAR(r.of("swin").at(0).nums[1], std::log10(1.3e10) + 0.5, 1e-6);
    // stacked light bars: each block in its colour, the top of the last block at 100 %
    std::vector<Call> stacked;
    for (const Call& c : r.of("rect"))
        if (c.ci >= 110 && c.ci <= 113 && c.vp[3] == 0.95f) stacked.push_back(c);
    ASSERT_EQ(stacked.size(), 20u);
    // each age's stack ends at its share of the light: all stacks together 100 %
    std::vector<float> ends(5, 0.0f);
    for (const Call& c : stacked)
        for (int i = 1; i <= 5; ++i)
            if (std::fabs(0.5f * (c.nums[0] + c.nums[1]) - static_cast<float>(mv.distinct_log_ages(i))) < 1e-4f)
                ends[i - 1] = std::max(ends[i - 1], c.nums[3]);
    float total = 0.0f;
    for (float e : ends) total += e;
    EXPECT_NEAR(total, 100.0f, 1e-3f);
    // legend: the block metallicities in solar units
    std::vector<std::string> legend;
    for (const Call& c : r.of("ptxt"))
        if (c.vp[2] == 0.95f) legend.push_back(c.texts[0]);
    EXPECT_EQ(legend, (std::vector<std::string>{"0.200", "0.400", "1.000", "2.500"}));
    // half-mass arrow and text (tonehalf 9.6 >= 8: on the left)
    const Call arrow = r.of("arro").at(0);
    EXPECT_FLOAT_EQ(arrow.nums[0], 9.6f);
    const Call half = r.of("ptxt").back();
    EXPECT_EQ(half.texts[0], "log \\(2620)\\d1/2\\u \\(2726) 9.600");
    EXPECT_FLOAT_EQ(half.nums[0], 0.1f);
    EXPECT_FLOAT_EQ(half.ch, 0.45f);
    // the light panel's label carries the normalisation wavelength
    EXPECT_EQ(r.of("label").at(0).texts[1], "L (%) @ 4020 \\A");

    for (double t : {8.0, 7.999}) {
        mv.log_half_mass_age = t;
        r.clear();
        population_panels(r, f);
        EXPECT_FLOAT_EQ(r.of("ptxt").back().nums[0], t >= 8.0 ? 0.1f : 0.6f) << t;
    }
}

TEST(PopulationPanels, PanelsWithoutLightOrMassKeepAHeight) {
    pagetest::fitted_spectrum();
    settings(2, 1);
    mv.solutions.light_history.fill(0.0);
    mv.light_history_deviation.fill(0.0);
    mv.solutions.mass_history.fill(1.0e-3);  // Y = 1.3 log10(0.001) = -3.9
    Recorder r;
    population_panels(r, frame_of_state());
    std::vector<std::array<float, 4>> wins;
    for (const Call& c : r.of("swin")) wins.push_back(four(c));
    ASSERT_GE(wins.size(), 4u);
    EXPECT_EQ(wins[1][2], 0.0f);
    EXPECT_EQ(wins[1][3], 1.0f);
    EXPECT_EQ(wins[3][2], -2.0f);
    EXPECT_EQ(wins[3][3], 2.0f);
}

TEST(ZoomPanels, FivePanelsAndPanelsWithoutHeight) {
    pagetest::fitted_spectrum();
    settings(3, 2);
    // the fit is 0 over the calcium triplet panel, and the grid ends before... nothing in 8440-8590 after this
    for (int k = 1; k <= mv.nglambda; ++k)
        if (mv.grlambda(k) >= 8440.0 && mv.grlambda(k) <= 8590.0) mv.synthesy(k) = 0.0;
    Recorder r;
    continuum_zooms(r, frame_of_state());
    const std::vector<Call> titles = r.of("ptxt");
    std::vector<std::string> t;
    for (const Call& c : titles) t.push_back(c.texts[0]);
    EXPECT_EQ(t, (std::vector<std::string>{"Balmer+CaII H,K", "H\\gb", "Mg", "H\\ga", "Ca II triplet"}));
    std::vector<std::array<float, 4>> frames;
    for (const Call& c : r.of("box")) frames.push_back(c.win);
    ASSERT_EQ(frames.size(), 5u);
    // panel 2: the fit's range widened by a fifth
    double y1 = 1e9, y2 = -1e9;
    for (int k = 1; k <= mv.nglambda; ++k)
        if (mv.grlambda(k) >= 4820.0 && mv.grlambda(k) <= 4899.0) {
            y1 = std::min(y1, mv.synthesy(k));
            y2 = std::max(y2, mv.synthesy(k));
        }
    EXPECT_EQ(frames[1],
              (std::array<float, 4>{4820.0f, 4899.0f, static_cast<float>(0.8 * y1), static_cast<float>(1.2 * y2)}));
    // panel 5: background, title and frame on 0 .. 1, no curve
    EXPECT_EQ(frames[4], (std::array<float, 4>{8440.0f, 8590.0f, 0.0f, 1.0f}));
    for (const Call& c : r.of("line")) EXPECT_NE(c.vp[0], 0.57f);
    // the nebular envelope's segments only strictly inside the panel
    for (const Call& c : r.of("poly")) {
        EXPECT_GT(c.x[0], c.win[0]);
        EXPECT_LT(c.x[0], c.win[1]);
        EXPECT_GT(c.y[0], c.win[2]);
        EXPECT_LT(c.y[1], c.win[3]);
    }
}

// The viewports of a whole page, in order.
std::vector<std::array<float, 4>> viewports(const Recorder& r) {
    std::vector<std::array<float, 4>> v;
    for (const Call& c : r.of("vport")) v.push_back(four(c));
    return v;
}

TEST(Page, EveryPanelOfEachLayout) {
    using V = std::array<float, 4>;
    const V wide{0.05f, 0.98f, 0.43f, 0.98f}, narrow{0.05f, 0.70f, 0.43f, 0.98f}, page{0.0f, 1.0f, 0.0f, 1.0f};
    const std::vector<V> column = {{0.74f, 0.995f, 0.68f, 0.70f},
                                   {0.74f, 0.995f, 0.70f, 0.95f},
                                   {0.74f, 0.995f, 0.95f, 0.98f},
                                   {0.74f, 0.995f, 0.43f, 0.68f}};
    const V residual{0.05f, 0.70f, 0.23f, 0.415f};
    std::vector<V> zooms;
    for (float x : {0.05f, 0.18f, 0.31f, 0.44f, 0.57f})
        zooms.push_back({x, std::round((x + 0.13f) * 100) / 100, 0.205f, 0.34f});
    struct Case {
        int frames, mp3;
        std::vector<V> expected;
    };
    auto join = [](std::vector<std::vector<V>> parts) {
        std::vector<V> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Case cases[] = {
        {1, 1, {wide, page}},
        {1, 2, {wide, page}},
        {2, 1, join({{narrow}, column, {page}})},
        {2, 2, join({{narrow}, column, {page}})},
        {3, 1, join({{narrow}, column, {residual}, {page}})},
        {3, 2, join({{narrow}, column, zooms, {page}})},
        {3, 4, join({{narrow}, column, {page}})},
    };
    testkit::TempDir dir;
    for (const Case& c : cases) {
        pagetest::fitted_spectrum();
        settings(c.frames, c.mp3);
        Recorder r;
        const std::string out = draw_recorded(r);
        EXPECT_EQ(out, "") << c.frames << " " << c.mp3;
        EXPECT_EQ(viewports(r), c.expected) << c.frames << " " << c.mp3;
        EXPECT_EQ(r.calls().front().op, "open");
        EXPECT_EQ(r.calls().back().op, "end");
        EXPECT_EQ(files_in("."), std::vector<std::string>{"gal01.coL.eps"});
        fs::remove("gal01.coL.eps");
    }
}

TEST(Page, NeverChangesTheResultsItDraws) {
    testkit::TempDir dir;
    pagetest::fitted_spectrum();
    settings(3, 1);
    mv.best_stellar_part(700) = -0.3;
    mv.grsmooth(1) = 2.0;
    mv.iskeepon = 1;
    const modvariabletype before = mv;
    Recorder r;
    draw_recorded(r);
    EXPECT_EQ(mv.best_stellar_part, before.best_stellar_part);
    EXPECT_EQ(mv.best_nebular_part, before.best_nebular_part);
    EXPECT_EQ(mv.grsmooth, before.grsmooth);
    EXPECT_EQ(mv.synthesy, before.synthesy);
    EXPECT_EQ(mv.grfluxes, before.grfluxes);
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_EQ(mv.filling_factor, before.filling_factor);
}

// Values that are not finite in the results (a point of the fit, of the
// residual, of the histories, a half-mass age) leave every panel a finite
// window and put no "NaN" or "Infinity" into a text of the page.
TEST(Page, ValuesThatAreNotFiniteMakeNoWindowAndNoText) {
    testkit::TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (auto [frames, mp3] : {std::pair{1, 1}, {3, 1}, {3, 2}, {3, 3}}) {
        pagetest::fitted_spectrum();
        pagetest::fitted_lines();
        settings(frames, mp3, 1);
        const int first = 51;  // 3000 A: the first point of the fit
        mv.synthesy(first) = nan;
        mv.synthesy(first + 1) = inf;
        mv.synthesy(382) = nan;  // 4655 A
        for (int k = 1; k <= mv.nglambda; ++k) {
            const double x = mv.grlambda(k);
            if (x == 3500.0 || x == 4825.0 || x == 6525.0 || x == 8445.0) mv.synthesy(k) = nan;
            if (x == 5150.0) mv.synthesy(k) = inf;
            if (x == 3690.0 || x == 4910.0 || x == 6510.0 || x == 6681.0) mv.residual(k) = nan;
            if (x == 4825.0) mv.residual(k) = inf;
        }
        mv.grerrors(600) = inf;
        mv.solutions.light_history(2, 3) = nan;
        mv.solutions.mass_history(1, 2) = inf;
        mv.light_history_deviation(3) = inf;
        mv.log_half_mass_age = nan;
        mv.galsnorm = inf;
        mv.lbd_norm = nan;
        Recorder r;
        draw_recorded(r);
        ASSERT_FALSE(r.calls().empty()) << frames << " " << mp3;
        std::vector<std::string> bad;
        for (const Call& c : r.calls()) {
            bool finite = std::all_of(c.win.begin(), c.win.end(), [](float v) { return std::isfinite(v); });
            if (c.op == "vport" || c.op == "swin" || c.op == "box")
                finite = finite && std::all_of(c.nums.begin(), c.nums.end(), [](float v) { return std::isfinite(v); });
            const bool words = std::none_of(c.texts.begin(), c.texts.end(), [](const std::string& t) {
                return t.find("NaN") != std::string::npos || t.find("Inf") != std::string::npos;
            });
            if (!finite || !words) bad.push_back(c.text_line());
        }
        if (bad.size() > 5) bad.resize(5);
        EXPECT_EQ(bad, std::vector<std::string>{}) << frames << " " << mp3;
        fs::remove("gal01.coL.eps");
    }
}

TEST(Page, NoUsablePointGivesAMessageAndNoPage) {
    testkit::TempDir dir;
    pagetest::fitted_spectrum();
    settings(3, 1);
    mv.grfluxes.fill(-1.0);
    Recorder r;
    const std::string out = draw_recorded(r);
    EXPECT_NE(out.find("[PROBLEM_FIT]"), std::string::npos);
    EXPECT_NE(out.find("[PlotVESKv02] no point to plot"), std::string::npos) << out;
    EXPECT_TRUE(r.calls().empty());
    EXPECT_EQ(files_in("."), std::vector<std::string>{"gal01.LOG"});
    EXPECT_NE(testkit::slurp("gal01.LOG").find("no point to plot"), std::string::npos);
    EXPECT_EQ(mv.iskeepon, 1);
}

TEST(Page, IncompleteStatisticsGiveAMessageAndNoPage) {
    testkit::TempDir dir;
    pagetest::fitted_spectrum();
    settings(3, 1);
    mv.mass_history_deviation.assign(2, 0.0);  // five ages
    Recorder r;
    const std::string out = draw_recorded(r);
    EXPECT_NE(out.find("[PlotVESKv02] statistics not complete"), std::string::npos) << out;
    EXPECT_NE(out.find("... Reason: first missing: sfhm_dev"), std::string::npos) << out;
    EXPECT_TRUE(r.calls().empty());
    EXPECT_EQ(files_in("."), std::vector<std::string>{"gal01.LOG"});
}

TEST(Page, VerboseTagsAndTheFinalName) {
    testkit::TempDir dir;
    pagetest::fitted_spectrum();
    settings(1, 1);
    mv.verbose1 = 1;
    Recorder r;
    EXPECT_EQ(draw_recorded(r), "\n    [PlotVESKv02]\n    ... fileplot: gal01.coL.eps\n    [PlotVESKv02]\n");
}

// Pages drawn by giza: at their final names, rendered by ghostscript, with
// nothing else left behind and no warning of the library.
class GizaPage : public ::testing::Test {
protected:
    testkit::TempDir dir;
    std::string gs = testkit::ghostscript();

    // Draws the page; returns what giza wrote to the error stream.
    std::string draw() {
        testkit::StderrCapture err;
        testing::internal::CaptureStdout();
        PlotVESKv02();
        stdout_ = testing::internal::GetCapturedStdout();
        return err.text();
    }
    void expect_rendered(const std::string& page) {
        ASSERT_TRUE(draw::complete_postscript(page)) << page;
        if (gs.empty()) return;
        const testkit::RunResult r = testkit::render_png(gs, page, dir.file("page.png"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        fs::remove(dir.file("page.png"));
    }
    std::string stdout_;
};

TEST_F(GizaPage, LayoutsRenderAtTheirNames) {
    if (gs.empty()) std::cout << "ghostscript (gs) is not installed: pages are checked but not rendered\n";
    for (auto [frames, mp3] : {std::pair{1, 1}, {2, 1}, {3, 1}, {3, 2}}) {
        pagetest::fitted_spectrum();
        settings(frames, mp3);
        mv.mp1_mode = frames == 3 ? Vec1<int>{3, 2, 2, 0, 1} : Vec1<int>{1, 1, 1, 0, 1};
        mv.mp2_mode = frames == 3 ? Vec1<int>{3, 2, 0} : Vec1<int>{2, 1, 0};
        EXPECT_EQ(draw(), "") << frames << " " << mp3;
        EXPECT_EQ(stdout_, "");
        expect_rendered("gal01.coL.eps");
        EXPECT_EQ(files_in("."), std::vector<std::string>{"gal01.coL.eps"});
        fs::remove("gal01.coL.eps");
    }
}

TEST_F(GizaPage, LongNamesInNestedDirectories) {
    pagetest::fitted_spectrum();
    settings(3, 2);
    std::string d81 = "out/" + std::string(71, 'a');  // fileplot of 81 characters with a directory part
    fs::create_directories("out");
    mv.fileplot = d81 + "_b1";
    ASSERT_EQ(mv.fileplot.size(), 78u);
    mv.fileplot += "xyz";
    ASSERT_EQ(mv.fileplot.size(), 81u);
    EXPECT_EQ(draw(), "");
    expect_rendered(mv.fileplot + ".coL.eps");

    std::string deep = "runs";
    while (deep.size() < 300) deep += "/" + std::string(50, 'd');
    fs::create_directories(deep);
    mv.fileplot = deep + "/gal_01";
    ASSERT_GT(mv.fileplot.size(), 300u);
    EXPECT_EQ(draw(), "");
    expect_rendered(mv.fileplot + ".coL.eps");
    EXPECT_EQ(files_in("."), (std::vector<std::string>{d81 + "_b1xyz.coL.eps", deep + "/gal_01.coL.eps"}));
}

TEST_F(GizaPage, UnwritableDirectoryGivesTheMessage) {
    pagetest::fitted_spectrum();
    settings(3, 1);
    testkit::spit("plain", "x");
    for (const std::string stem : {"missing/gal01", "plain/gal01"}) {
        mv.fileplot = stem;
        mv.arq_logs = "gal01.LOG";
        EXPECT_EQ(draw(), "");
        EXPECT_NE(stdout_.find("[PROBLEM_FIT]"), std::string::npos) << stdout_;
        EXPECT_NE(stdout_.find("[PlotVESKv02] page not written"), std::string::npos) << stdout_;
        EXPECT_NE(stdout_.find("... fileplot: " + stem + ".coL.eps"), std::string::npos) << stdout_;
        EXPECT_NE(stdout_.find("... Reason: "), std::string::npos) << stdout_;
        EXPECT_EQ(mv.iskeepon, 1);
    }
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"gal01.LOG", "plain"}));
    EXPECT_NE(testkit::slurp("gal01.LOG").find("page not written"), std::string::npos);
}

}  // namespace
}  // namespace vesk
