/*
 * Runs the fit-preparation steps one at a time on a fresh run state and compares the fields and
 * the console text they leave with values worked out by hand. The cases share one parameter vector
 * counted from 1: slot 1, the component weights, a power-law index when that component is on, two
 * extinctions, two velocity and dispersion pairs, and a filling factor when the leak is on. S
 * stands for the number of components including the power law, so the extinctions sit at S+2 and
 * S+3 and the kinematics at S+4 to S+7. Steps that narrow bounds need the configured bounds
 * written first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "synthesis/fit_driver_steps.h"

namespace vesk {
namespace {

// A fresh run state of its own for each case.
std::unique_ptr<modvariabletype> fresh() { return std::make_unique<modvariabletype>(); }

// The configured bounds of the program's defaults.
void default_bounds(modvariabletype& s) {
    // The FitBounds case shows where these pairs land: the first bounds slot 1, the third both
    // extinctions, the fourth and fifth the velocity and dispersion of both kinematic pairs, and
    // the last the power-law index. Changing a number here means changing the literals that the
    // cases expect.
    const double low[7] = {0.5, 0.0, -0.5, -500.0, 0.0, 0.0, 0.5};
    const double upp[7] = {1.5, 1.0, 6.0, 500.0, 500.0, 1.0, 4.0};
    for (int k = 1; k <= 7; ++k) {
        s.paramlow(k) = low[k - 1];
        s.paramupp(k) = upp[k - 1];
    }
}

// GoogleTest allows only one stdout capture at a time, so calls to this helper must not be nested.
// Expectations may stand inside the callable, since a failed EXPECT does not leave it early.
std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

const std::string kLongName = "    ... WARNING number of characters exceeded in fileplot\n";

TEST(PlotFileName, ListModeSuffixAndStem) {
    struct Case {
        std::string outs, suffix, expect;
    };
    // The stem loses a trailing "_" or "." and so does the suffix. A suffix that starts with
    // neither gets a "." in front: "gal_" with "v2" gives "gal.v2", while "_v2." keeps its
    // underscore and gives "gal_v2". "NONE", an empty suffix or a lone separator adds nothing.
    const std::vector<Case> cases = {
        {"gal_", "_v2.", "plots/gal_v2"}, {"gal_", "v2", "plots/gal.v2"}, {"gal_", ".", "plots/gal"},
        {"gal.", "NONE", "plots/gal"},    {"gal", "_", "plots/gal"},      {"gal", "v2_", "plots/gal.v2"},
        {"gal", ".v2", "plots/gal.v2"},   {"gal", "", "plots/gal"},
    };
    for (const Case& c : cases) {
        auto s = fresh();
        s->isliston = 1;
        s->plot_dir = "plots/";
        s->arq_outs = c.outs;
        s->arqpsuff = c.suffix;
        const std::string out = captured([&] { plot_file_name(*s); });
        EXPECT_EQ(s->fileplot, c.expect) << c.outs << " " << c.suffix;
        EXPECT_EQ(out, "");
        // The run's suffix stays as configured: the next spectrum gets the same name.
        EXPECT_EQ(s->arqpsuff, c.suffix);
        // The second call runs on the state the first one left, so a step that appended to its own
        // inputs would give a longer name here.
        plot_file_name(*s);
        EXPECT_EQ(s->fileplot, c.expect);
    }
}

TEST(PlotFileName, SingleSpectrumAndLength) {
    auto s = fresh();
    s->plot_dir = "plots/";
    s->arq_outs = "gal";
    // "NONE" stands for no name given: the step takes the stem from arq_outs and also stores it in
    // arq_peps. A later call then finds a real name there, which is why the case sets arq_peps
    // anew each time.
    s->arq_peps = "NONE";
    plot_file_name(*s);
    EXPECT_EQ(s->fileplot, "plots/gal");
    EXPECT_EQ(s->arq_peps, "gal");
    s->arq_peps = "page";
    plot_file_name(*s);
    EXPECT_EQ(s->fileplot, "plots/page");
    // Names are cut at their first blank.
    s->arq_peps = "my page";
    plot_file_name(*s);
    EXPECT_EQ(s->fileplot, "plots/my");

    // 80 characters are accepted, 81 draw the warning; the name is kept whole.
    for (int length : {80, 81, 320}) {
        // The directory "plots/" takes 6 characters, so a length of 80 needs 74 letters. The limit
        // applies to the whole path and not to the stem alone.
        s->arq_peps = std::string(static_cast<std::size_t>(length - 6), 'x');
        const std::string out = captured([&] { plot_file_name(*s); });
        EXPECT_EQ(static_cast<int>(s->fileplot.size()), length);
        EXPECT_EQ(out, length > 80 ? kLongName : "") << length;
    }
}

TEST(FitBounds, EverySwitchSet) {
    // nebular, power law, leak, self_con
    for (int neb : {0, 1})
        for (int pl : {0, 1})
            for (int leak : {0, 1})
                for (int self : {0, 1, 2}) {
                    auto s = fresh();
                    default_bounds(*s);
                    s->isnebcon = neb;
                    s->isnebcpl = pl;
                    s->isleakon = leak;
                    s->self_con = self;
                    // Filling both arrays with 7 makes leftovers visible: fit_bounds has to write
                    // each slot up to D and also set the rest to zero, or the checks further down
                    // find a 7.
                    s->plow_pop.fill(7.0);
                    s->pupp_pop.fill(7.0);
                    // N counts the nebular and power-law components when they are on. With the
                    // power law and the leak on, S is 11 and D is 10 + 7 + 1 + 1 = 19, which is S
                    // + 8, the filling-factor slot.
                    const int N = 10, S = N + pl;
                    const int D = fit_bounds(*s, N);
                    SCOPED_TRACE(testing::Message() << neb << pl << leak << self);
                    EXPECT_EQ(D, N + 7 + pl + leak);
                    EXPECT_EQ(s->nextinct, 2);
                    EXPECT_EQ(s->nkinpars, 4);
                    EXPECT_EQ(s->plow_pop(1), 0.5);
                    EXPECT_EQ(s->pupp_pop(1), 1.5);
                    // The power law comes last among the components, so the nebular weight sits
                    // one slot earlier when it is on: slot 10 instead of 11 for N = 10.
                    const int neb_slot = N + 1 - pl;
                    for (int k = 2; k <= N + 1; ++k) {
                        // With self_con at 1 or 2 the nebular weight may rise to 1e8 instead of 1.
                        // The wider bound belongs to that single slot, and only when the nebular
                        // component is on.
                        const bool photons = neb == 1 && self >= 1 && k == neb_slot;
                        EXPECT_EQ(s->plow_pop(k), 0.0) << k;
                        EXPECT_EQ(s->pupp_pop(k), photons ? 1e8 : 1.0) << k;
                    }
                    if (pl == 1) {
                        EXPECT_EQ(s->plow_pop(N + 2), 0.5);
                        EXPECT_EQ(s->pupp_pop(N + 2), 4.0);
                    }
                    // Two extinctions come first, then velocity and dispersion twice. The order
                    // matters to the later steps, which address these slots by their offset from
                    // S.
                    const double lo[6] = {-0.5, -0.5, -500.0, 0.0, -500.0, 0.0};
                    const double up[6] = {6.0, 6.0, 500.0, 500.0, 500.0, 500.0};
                    for (int k = 0; k < 6; ++k) {
                        EXPECT_EQ(s->plow_pop(S + 2 + k), lo[k]) << S + 2 + k;
                        EXPECT_EQ(s->pupp_pop(S + 2 + k), up[k]) << S + 2 + k;
                    }
                    if (leak == 1) {
                        EXPECT_EQ(s->plow_pop(S + 8), 0.0);
                        EXPECT_EQ(s->pupp_pop(S + 8), 1.0);
                    }
                    // Nothing else is bounded.
                    for (int k = D + 1; k <= s->plow_pop.size(); ++k) {
                        ASSERT_EQ(s->plow_pop(k), 0.0) << k;
                        ASSERT_EQ(s->pupp_pop(k), 0.0) << k;
                    }
                    // The comparison flag covers slot 1, the weights, the power-law index and both
                    // extinctions, and ends at S+3. The kinematics and the filling factor are left
                    // out of it.
                    comparison_slots(*s, S);
                    for (int k = 1; k <= D; ++k) EXPECT_EQ(s->indexcom(k), k <= S + 3 ? 1 : 0) << k;
                }
}

// A grid of 20 points 1 Å apart from 1000 Å, fit range 1003 .. 1016,
// resolution 1 Å.
std::unique_ptr<modvariabletype> trimming_state() {
    auto s = fresh();
    const int n = 20;
    s->nglambda = n;
    // The step indexes these arrays up to nglambda, so they must all be given that length before a
    // value is written.
    for (Vec1<double>* v : {&s->grlambda, &s->grfluxes, &s->grerrors, &s->grmasked, &s->goerrors})
        v->assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k <= n; ++k) {
        s->grlambda(k) = 999.0 + k;
        s->grfluxes(k) = 1.0;
        s->grerrors(k) = s->goerrors(k) = 0.1;
    }
    s->olsynini = 1003.0;
    s->olsynfin = 1016.0;
    s->resolved = 1.0;
    return s;
}

TEST(FitRange, OutsideAndEdges) {
    auto s = trimming_state();
    // 1004: no error (unusable, still trimmed); 1005: masked before (kept);
    // 1013: masked with 8 (kept); the outermost usable points are 1003 and 1016.
    s->grerrors(5) = 0.0;
    s->grmasked(6) = 8.0;
    s->grmasked(14) = 8.0;
    fit_range(*s);
    // The limits lie two resolution elements inside the outermost usable points: 1003 + 2 = 1005
    // and 1016 - 2 = 1014.
    EXPECT_EQ(s->lamb_min, 1005.0);
    EXPECT_EQ(s->lamb_max, 1014.0);
    // Code 1 marks points outside the fit range and code 5 those trimmed at its edges. The upper
    // limit itself is trimmed, so 1014 carries a 5, while 1005 keeps the 8 it had before.
    const std::vector<double> mask = {1, 1, 1, 5, 5, 8, 0, 0, 0, 0, 0, 0, 0, 8, 5, 5, 5, 1, 1, 1};
    for (int k = 1; k <= 20; ++k) {
        EXPECT_EQ(s->grmasked(k), mask[static_cast<std::size_t>(k - 1)]) << s->grlambda(k);
        // Flux is cleared only outside the range. Trimmed points keep their flux and lose just
        // their error, so the two arrays must be checked against different conditions.
        const bool outside = k <= 3 || k >= 18;
        EXPECT_EQ(s->grfluxes(k), outside ? 0.0 : 1.0) << s->grlambda(k);
        const bool usable_error =
            mask[static_cast<std::size_t>(k - 1)] == 0 || mask[static_cast<std::size_t>(k - 1)] == 8;
        EXPECT_EQ(s->grerrors(k), usable_error ? 0.1 : 0.0) << s->grlambda(k);
    }
    Vec1<double> g_errors;
    // Only points with mask 0 count, here 1006 to 1012, which makes 7. Point 6 still has an error
    // of 0.1 in grerrors, yet its mask of 8 gives it a zero in g_errors.
    EXPECT_EQ(usable_errors(*s, g_errors, false), 7);
    EXPECT_EQ(g_errors(7), 0.1);
    EXPECT_EQ(g_errors(6), 0.0);
}

TEST(UsableErrors, FortyPercentWarns) {
    auto s = fresh();
    const int n = 100;
    s->nglambda = n;
    for (Vec1<double>* v : {&s->grlambda, &s->grfluxes, &s->grerrors, &s->grmasked, &s->goerrors})
        v->assign(static_cast<std::size_t>(n), 1.0);
    s->grmasked.fill(0.0);
    Vec1<double> g;
    // The threshold is inclusive: 40 of 100 points draw the warning and 41 do not. The fraction is
    // taken over the points that have an observed error, which is all 100 of them here.
    for (int left : {40, 41}) {
        for (int k = 1; k <= n; ++k) s->grmasked(k) = k <= left ? 0.0 : 5.0;
        const std::string out = captured([&] { EXPECT_EQ(usable_errors(*s, g, true), left); });
        const std::string warning =
            "\n    ??????????????????????????????????\n    WARNING: Less than 40% points left\n"
            "    ... fraction of points left: 0.40000\n    ??????????????????????????????????\n";
        EXPECT_EQ(out, left == 40 ? warning : "");
    }
    // No observed error at all: no quotient, no warning.
    s->goerrors.fill(0.0);
    EXPECT_EQ(captured([&] { usable_errors(*s, g, true); }), "");
}

TEST(Schedule, LoopExponents) {
    struct Case {
        int numloops;
        std::vector<float> x;
    };
    // The exponent runs evenly from 0 to 1 as (i - 1) / (loops - 1), so the second of six loops
    // has 1/5 = 0.2. At least two loops are made, because a single one would put zero in the
    // divisor. The values are compared exactly, in single precision.
    const std::vector<Case> cases = {{0, {0.0f, 1.0f}}, {1, {0.0f, 1.0f}}, {6, {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}}};
    for (const Case& c : cases) {
        const int loops = std::max(2, c.numloops);
        ASSERT_EQ(loops, static_cast<int>(c.x.size()));
        for (int i = 1; i <= loops; ++i) EXPECT_EQ(loop_exponent(i, loops), c.x[static_cast<std::size_t>(i - 1)]);
    }
    auto s = fresh();
    s->tinitial = 100.0;
    s->t_ending = 1e-3;
    s->popconvi = 1.3;
    s->popconvf = 1.1;
    loop_schedule(*s, 0.0f);
    EXPECT_EQ(s->tnowloop, 100.0);
    EXPECT_EQ(s->converge, 1.3);
    // Both quantities are interpolated geometrically, start * (end / start)^x, so the half-way
    // value is the root of the product: about 0.316 for the temperature and 1.196 for the
    // convergence limit. An arithmetic mean would give about 50 and 1.2.
    loop_schedule(*s, 0.5f);
    EXPECT_NEAR(s->tnowloop, std::sqrt(100.0 * 1e-3), 1e-12);
    EXPECT_NEAR(s->converge, std::sqrt(1.3 * 1.1), 1e-15);
    EXPECT_EQ(s->exp_fact, 0.5);
    loop_schedule(*s, 1.0f);
    EXPECT_NEAR(s->tnowloop, 1e-3, 1e-18);
    EXPECT_NEAR(s->converge, 1.1, 1e-15);
}

TEST(Schedule, ClippingThresholds) {
    auto s = fresh();
    const float x[3] = {0.0f, 0.5f, 1.0f};
    // The threshold falls geometrically to 3, from 12 without emission and from 9 with it.
    // Half-way this gives 12 * (1/4)^0.5 = 6 and 9 * (1/3)^0.5 = 5.196.
    const double none[3] = {12.0, 6.0, 3.0}, lines[3] = {9.0, 5.196152422706632, 3.0};
    for (int j = 0; j < 3; ++j) {
        s->emission = 0;
        clipping_threshold(*s, x[j]);
        EXPECT_NEAR(s->sig_clip, none[j], 1e-13);
        s->emission = 1;
        clipping_threshold(*s, x[j]);
        EXPECT_NEAR(s->sig_clip, lines[j], 1e-13);
        s->emission = 2;
        // With emission at 2 the step must leave the threshold alone. The odd value 42 shows that
        // it was not rewritten with one of the scheduled numbers.
        s->sig_clip = 42.0;
        clipping_threshold(*s, x[j]);
        EXPECT_EQ(s->sig_clip, 42.0);
    }
}

// Line results: block b of row `row` with the given centre, sigma,
// velocity, flux and flux error.
void set_line(modvariabletype& s, int row, int b, double centre, double sigma, double velocity, double flux,
              double flux_error = 0.1) {
    // A row holds three blocks of seven values. Row 41, block 2 starts after 40 * 21 + 7 = 847, so
    // its flux is entry 853. The errors use the same positions, and the row is also marked as
    // accepted, so a case that wants it rejected must reset physical afterwards.
    const int base = (row - 1) * 21 + 7 * (b - 1);
    s.paramfit(base + 1) = centre;
    s.paramfit(base + 3) = sigma;
    s.paramfit(base + 4) = velocity;
    s.paramfit(base + 6) = flux;
    s.paramerr(base + 6) = flux_error;
    s.physical(row) = 1;
}

TEST(KinematicsFromLines, HalphaThenHbeta) {
    const int S = 12;
    auto s = fresh();
    default_bounds(*s);
    // This copies the configured ranges into the kinematic slots. It has to come before
    // kinematics_from_lines, which leaves the slots untouched when no line qualifies.
    configured_kinematics(*s, S);
    // No line measured: the configured bounds stay, nothing printed.
    EXPECT_EQ(captured([&] { kinematics_from_lines(*s, S); }), "");
    EXPECT_EQ(s->pupp_pop(S + 4), 500.0);
    // Halpha at its rest wavelength, velocities 100, 110, 120 km/s, sigma
    // 2 Å in each block; an Hbeta that would say otherwise is not used.
    const double sigma = 2.0;
    for (int b = 1; b <= 3; ++b) {
        set_line(*s, 41, b, 6562.8, sigma, 90.0 + 10.0 * b, 1.0);
        set_line(*s, 24, b, 4870.0, 5.0, 0.0, 1.0);
    }
    const std::string out = captured([&] { kinematics_from_lines(*s, S); });
    for (int k : {S + 4, S + 6}) {
        // The window is the mean of the three block velocities, 110, plus and minus 70 km/s. The
        // centre lies at the rest wavelength and so adds no shift of its own. Both velocity slots
        // get the same window.
        EXPECT_NEAR(s->plow_pop(k), 40.0, 1e-9);
        EXPECT_NEAR(s->pupp_pop(k), 180.0, 1e-9);
    }
    // The widest dispersion allowed is 1.3 times the line width turned into a velocity: 2 Å at
    // 6562.8 Å is 91.4 km/s, which gives a limit of 118.8.
    const double max_sigma = 1.3 * 299792.458 * sigma / 6562.8;
    for (int k : {S + 5, S + 7}) {
        EXPECT_EQ(s->plow_pop(k), 0.0);
        EXPECT_NEAR(s->pupp_pop(k), max_sigma, 1e-9);
    }
    EXPECT_NE(
        out.find("    ... V_Halpha: 100.00 [Km/s]\n    ... L_Halpha: 6562.80 [A]\n    ... D_Halpha: 0.00 [Km/s]\n"),
        std::string::npos);
    EXPECT_NE(
        out.find("    ... Mean VHα: 110.00 [Km/s]\n    ... Min  VHα: 40.00 [Km/s]\n    ... Max  VHα: 180.00 [Km/s]\n"),
        std::string::npos);
    // The heading is 28 characters long with its newline, so this requires it to be the last thing
    // printed, after the values it refers to.
    EXPECT_EQ(out.rfind("    [Kinematics from lines]\n"), out.size() - 28);

    // Halpha not measured: Hbeta, 4870 Å against 4861.32 Å is a shift of c * 8.68 / 4861.32.
    s->physical(41) = 0;
    const std::string hb = captured([&] { kinematics_from_lines(*s, S); });
    const double v = 299792.458 * (4870.0 - 4861.32) / 4861.32;
    // The shift comes to about 535.3 km/s, which puts the lower bound near 465.3. The dispersion
    // limit rises to about 400 from the 118.8 of the call before, so the step works from the
    // configured ranges and not from bounds it narrowed earlier.
    EXPECT_NEAR(s->plow_pop(S + 6), v - 70.0, 1e-9);
    EXPECT_NEAR(s->pupp_pop(S + 7), 1.3 * 299792.458 * 5.0 / 4870.0, 1e-9);
    EXPECT_NE(hb.find("... Mean σHβ: "), std::string::npos);
    EXPECT_NE(hb.find("... V_H_beta: 0.00 [Km/s]"), std::string::npos);
}

// A line bounds the stars only when it is a line of the galaxy in all three
// result blocks; what it gives is cut to the configured ranges.
TEST(KinematicsFromLines, OnlyLinesTheGalaxyHas) {
    const int S = 12;
    // The model grid's step is 1 Å: the line fit's widths run from 0.75 to 10 Å.
    struct Case {
        const char* what;
        // Just one block departs from a good line in most rows, because a single bad block must be
        // enough to reject the line. The flux limit is tested with 0.375 / 0.125, which is exactly
        // 3 in binary, so rounding cannot tip the comparison.
        int block;                      // the block that differs (0: none)
        double sigma, flux, error;      // of that block
        int physical;
        bool bounded;
    } const cases[] = {
        {"a line in every block", 0, 2.0, 1.0, 0.1, 1, true},
        {"rejected by the line checks", 0, 2.0, 1.0, 0.1, 0, false},
        {"flux below three errors in one block", 2, 2.0, 0.29, 0.1, 1, false},
        {"flux at three errors", 3, 2.0, 0.375, 0.125, 1, true},
        {"no error (-999) in one block", 1, 2.0, 1.0, -999.0, 1, false},
        {"at the narrowest width", 3, 0.75, 1.0, 0.1, 1, false},
        {"within 1 % of the narrowest", 1, 0.83, 1.0, 0.1, 1, false},
        {"at the widest width", 2, 10.0, 1.0, 0.1, 1, false},
        {"within 1 % of the widest", 2, 9.92, 1.0, 0.1, 1, false},
        {"just inside the widths", 1, 0.85, 1.0, 0.1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = fresh();
        // Two grid points are enough to define the 1 Å step that sets the width limits. The 1 %
        // margin refers to the span of 9.25 Å, about 0.09 Å, so 0.83 and 9.92 count as stuck at a
        // limit and 0.85 does not.
        s->nglambda = 2;
        s->grlambda.assign(2, 0.0);
        s->grlambda(1) = 4000.0;
        s->grlambda(2) = 4001.0;
        default_bounds(*s);
        configured_kinematics(*s, S);
        for (int b = 1; b <= 3; ++b)
            set_line(*s, 41, b, 6562.8, b == c.block ? c.sigma : 2.0, 50.0, b == c.block ? c.flux : 1.0,
                     b == c.block ? c.error : 0.1);
        // This must follow set_line, which marks the row as accepted on each call.
        s->physical(41) = c.physical;
        const std::string out = captured([&] { kinematics_from_lines(*s, S); });
        EXPECT_EQ(out.empty(), !c.bounded) << out;
        // An accepted line at 50 km/s brings the upper velocity bound to 120, while a rejected one
        // leaves the configured 500. Silence on the console goes with the second outcome.
        EXPECT_EQ(s->pupp_pop(S + 4) < 500.0, c.bounded);
    }

    // A line broader than the configured dispersion allows: sigma up to
    // vdsysupp only; a line velocity beyond the configured range: the
    // configured range; one overlapping it: the overlap.
    auto s = fresh();
    default_bounds(*s);
    s->paramupp(5) = 150.0;
    s->paramlow(4) = -100.0;
    s->paramupp(4) = 100.0;
    configured_kinematics(*s, S);
    // The window around 300 km/s is 230 to 370 and has no overlap with -100 to 100, so the
    // configured range stands. The width of 5 Å would allow about 297 km/s and is cut to 150.
    for (int b = 1; b <= 3; ++b) set_line(*s, 41, b, 6562.8, 5.0, 300.0, 1.0);
    captured([&] { kinematics_from_lines(*s, S); });
    EXPECT_EQ(s->pupp_pop(S + 5), 150.0);
    EXPECT_EQ(s->pupp_pop(S + 7), 150.0);
    EXPECT_EQ(s->plow_pop(S + 4), -100.0);
    EXPECT_EQ(s->pupp_pop(S + 6), 100.0);
    // Around 60 km/s the window is -10 to 130: its lower end is kept and its upper end is cut to
    // 100. The width of 1 Å now allows only 59.4 km/s, below the configured 150.
    for (int b = 1; b <= 3; ++b) set_line(*s, 41, b, 6562.8, 1.0, 60.0, 1.0);
    captured([&] { kinematics_from_lines(*s, S); });
    EXPECT_NEAR(s->pupp_pop(S + 5), 1.3 * 299792.458 / 6562.8, 1e-9);
    EXPECT_EQ(s->plow_pop(S + 4), -10.0);
    EXPECT_EQ(s->pupp_pop(S + 4), 100.0);
}

// Balmer lines whose observed ratio is the intrinsic one reddened by A
// magnitudes of the law with q(Halpha) = 0.8, q(Hbeta) = 1.2.
void balmer(modvariabletype& s, double A, int flag_bpt = 1) {
    s.oel_nebf(3) = 1.0;
    s.oel_nebf(4) = 2.86;
    s.qlbdline.assign(4, 0.0);
    s.qlbdline(3) = 1.2;
    s.qlbdline(4) = 0.8;
    // Reddening by one magnitude multiplies the ratio by 10^0.16, from 2.86 to about 4.13. The
    // step inverts this: 2.5 * 0.16 / (1.2 - 0.8) gives back 1.
    const double ratio = 2.86 * std::pow(10.0, -0.4 * A * (0.8 - 1.2));
    for (int b = 1; b <= 3; ++b) {
        // The factor 1 + 0.1 b changes the flux from block to block but is the same for both
        // lines, so the ratio does not depend on which block is read.
        set_line(s, 24, b, 4861.3, 2.0, 0.0, 1.0 + 0.1 * b);
        set_line(s, 41, b, 6562.8, 2.0, 0.0, ratio * (1.0 + 0.1 * b));
    }
    s.flag_bpt = flag_bpt;
}

TEST(NebularExtinction, FromTheBalmerDecrement) {
    const int S = 8;
    struct Case {
        double A, h, av, low, upp;
    };
    // The bounds are the estimate plus and minus h, with the lower one never under -0.05: 0.1 with
    // h = 0.2 gives -0.05 and 0.3. A ratio below the intrinsic one would mean negative extinction,
    // so -0.4 is raised to 0 before the bounds are set.
    const std::vector<Case> cases = {
        {0.0, 0.2, 0.0, -0.05, 0.2}, {0.3, 0.2, 0.3, 0.1, 0.5}, {1.0, 0.2, 1.0, 0.8, 1.2},
        {0.1, 0.2, 0.1, -0.05, 0.3}, {1.0, 0.1, 1.0, 0.9, 1.1}, {-0.4, 0.2, 0.0, -0.05, 0.2},
    };
    for (const Case& c : cases) {
        auto s = fresh();
        balmer(*s, c.A);
        Vec1<double> V(20, 0.0);
        V(S + 3) = 5.0;  // outside the new bounds: put to the estimate
        const std::string out = captured([&] { EXPECT_TRUE(nebular_extinction(*s, c.h, V, S)); });
        SCOPED_TRACE(c.A);
        EXPECT_NEAR(s->avnebula, c.av, 1e-12);
        EXPECT_NEAR(s->ratiopre, 2.86, 1e-15);
        EXPECT_NEAR(s->plow_pop(S + 3), c.low, 1e-12);
        EXPECT_NEAR(s->pupp_pop(S + 3), c.upp, 1e-12);
        EXPECT_NEAR(V(S + 3), c.av, 1e-12);
        EXPECT_NE(out.find("    [Nebular extinction estimation]\n    ... AVnebula: "), std::string::npos);
        EXPECT_NE(out.find("    ... RatioPRE: 2.86000\n    ... Flag_BPT: 1\n"), std::string::npos);
    }
    // A vector inside the bounds keeps its value.
    auto s = fresh();
    balmer(*s, 1.0);
    Vec1<double> V(20, 0.0);
    // The bounds become 0.8 to 1.2, so 1.05 is a legal start and must not be replaced by the
    // estimate of 1.0.
    V(S + 3) = 1.05;
    captured([&] { nebular_extinction(*s, 0.2, V, S); });
    EXPECT_EQ(V(S + 3), 1.05);
}

TEST(NebularExtinction, NotMadeWithoutItsLines) {
    const int S = 8;
    const std::vector<std::function<void(modvariabletype&)>> spoil = {
        [](modvariabletype& s) { s.physical(41) = 0; },
        [](modvariabletype& s) { s.physical(24) = -999; },
        [](modvariabletype& s) { s.flag_bpt = 3; },
        [](modvariabletype& s) { s.flag_bpt = -1; },
        [](modvariabletype& s) { s.paramfit(40 * 21 + 13) = 0.0; },     // Halpha flux of the mean block
        [](modvariabletype& s) { s.paramfit(23 * 21 + 20) = -999.0; },  // Hbeta flux of the median block
    };
    for (std::size_t i = 0; i < spoil.size(); ++i) {
        auto s = fresh();
        balmer(*s, 0.5);
        // The spoiling comes after balmer, whose set_line calls would otherwise mark the rows as
        // accepted again.
        spoil[i](*s);
        s->plow_pop(S + 3) = -0.5;
        s->pupp_pop(S + 3) = 6.0;
        // 3.0 lies outside the window that an estimate of 0.5 would set, so a changed vector, a
        // moved bound or any output would show that the step went on without its lines.
        Vec1<double> V(20, 3.0);
        const std::string out = captured([&] { EXPECT_FALSE(nebular_extinction(*s, 0.2, V, S)) << i; });
        EXPECT_EQ(out, "") << i;
        EXPECT_EQ(s->avnebula, 0.0) << i;
        EXPECT_EQ(s->plow_pop(S + 3), -0.5) << i;
        EXPECT_EQ(V(S + 3), 3.0) << i;
    }
}

// A base of `stellar` spectra with the nebular continuum and the power law
// when asked, clustered by `labels` (indexbas) with clusters `clusters`
// (indclust).
std::unique_ptr<modvariabletype> clustered(const std::vector<int>& labels, const std::vector<int>& clusters, int neb,
                                           int pl, int leak) {
    auto s = fresh();
    s->isnebcon = neb;
    s->isnebcpl = pl;
    s->isleakon = leak;
    s->num_base = static_cast<int>(labels.size()) + neb + pl;
    s->ncluster = static_cast<int>(clusters.size()) + neb + pl;
    for (std::size_t b = 0; b < labels.size(); ++b) s->indexbas(static_cast<int>(b) + 1) = labels[b];
    for (std::size_t c = 0; c < clusters.size(); ++c) s->indclust(static_cast<int>(c) + 1) = clusters[c];
    return s;
}

TEST(ClustersToBase, WeightsShared) {
    // Base spectra 1..6: clusters labelled 7 (spectra 2, 4, 5), 3 (spectrum
    // 1), 9 (spectrum 6); spectrum 3 set aside as a near-duplicate of 1.
    for (int neb : {0, 1})
        for (int pl : {0, 1})
            for (int leak : {0, 1}) {
                // The fourth cluster has the label -4, which no spectrum carries, and spectrum 3
                // has -1, which no cluster carries. Neither may be matched by accident, so the
                // weight of 0.1 is dropped and spectrum 3 gets zero.
                auto s = clustered({3, 7, -1, 7, 7, 9}, {7, 3, 9, -4}, neb, pl, leak);
                const int N = s->ncluster, B = s->num_base, P = pl;
                // The output starts at -1, so a slot that the step forgets to clear fails the zero
                // check at the end.
                Vec1<double> v(30, 0.0), out(40, -1.0);
                v(1) = 1.25;
                v(2) = 0.3;  // cluster 7
                v(3) = 0.2;  // cluster 3
                v(4) = 0.4;  // cluster 9
                v(5) = 0.1;  // a cluster with a negative label gives nothing
                if (neb == 1) v(N - P + 1) = 0.6;
                if (P == 1) {
                    v(N + 1) = 0.7;
                    v(N + 2) = 2.5;
                }
                for (int k = 2; k <= 7 + leak; ++k) v(N + P + k) = 10.0 * k;
                clusters_to_base(*s, v, out);
                SCOPED_TRACE(testing::Message() << neb << pl << leak);
                EXPECT_EQ(out(1), 1.25);
                // A cluster's weight is split evenly among its members: 0.3 over spectra 2, 4 and
                // 5 gives 0.1 each. The sum over the spectra, 0.9, equals that of the clusters
                // with a valid label.
                const double expect[6] = {0.2, 0.1, 0.0, 0.1, 0.1, 0.4};
                for (int b = 1; b <= 6; ++b) EXPECT_NEAR(out(b + 1), expect[b - 1], 1e-15) << b;
                if (neb == 1) {
                    EXPECT_EQ(out(B - P + 1), 0.6);
                }
                if (P == 1) {
                    EXPECT_EQ(out(B + 1), 0.7);
                    EXPECT_EQ(out(B + 2), 2.5);
                }
                for (int k = 2; k <= 7 + leak; ++k) EXPECT_EQ(out(B + P + k), 10.0 * k);
                const int full = B + 1 + P + 6 + leak;
                for (int k = full + 1; k <= 40; ++k) ASSERT_EQ(out(k), 0.0);
            }
}

// 100 stellar spectra and the nebular continuum on a grid of 5 points;
// every value tells where it came from.
std::unique_ptr<modvariabletype> library_of_100(int neb, int pl, int leak) {
    auto s = fresh();
    const int stellar = 100, NP = 7;
    s->isnebcon = neb;
    s->isnebcpl = pl;
    s->isleakon = leak;
    s->num_base = stellar + neb + pl;
    s->nglambda = 5;
    s->nindivid = NP;
    s->s_fluxes.resize(5, static_cast<std::size_t>(s->num_base), 0.0);
    for (Vec1<double>* v : {&s->age_base, &s->met_base, &s->mst_base, &s->qhc_base})
        v->assign(static_cast<std::size_t>(s->num_base), 0.0);
    for (int j = 1; j <= s->num_base; ++j) {
        // Spectrum, grid point and individual can be read back from a value: 11003 is point 3 of
        // spectrum 11, and 700.12 is slot 12 of individual 7. A copy from the wrong place
        // therefore cannot pass unnoticed.
        for (int k = 1; k <= 5; ++k) s->s_fluxes(k, j) = 1000.0 * j + k;
        s->fluxnorm(j) = 0.5 * j;
        if (j <= stellar) {
            s->age_base(j) = 1e6 * j;
            s->met_base(j) = 0.001 * j;
            s->mst_base(j) = 2.0 * j;
            s->qhc_base(j) = 3.0 * j;
        }
    }
    s->numparam = s->num_base + 1 + pl + 6 + leak;
    s->num_ssps = stellar;
    s->popx_now.resize(static_cast<std::size_t>(NP), static_cast<std::size_t>(s->numparam), 0.0);
    s->popxmaux.resize(static_cast<std::size_t>(NP), static_cast<std::size_t>(s->numparam), 0.0);
    for (int k = 1; k <= s->numparam; ++k) {
        s->exploded(k) = 0.01 * k;
        for (int i = 1; i <= NP; ++i) s->popx_now(i, k) = 100.0 * i + 0.01 * k;
    }
    return s;
}

TEST(ReducedLibrary, FortySelectedAndBack) {
    struct Case {
        int neb, pl, leak, numfinal, dimparam;
    };
    const std::vector<Case> cases = {{1, 0, 0, 41, 48}, {1, 0, 1, 41, 49}, {0, 0, 0, 40, 47}, {1, 1, 1, 42, 51}};
    for (const Case& c : cases) {
        auto s = library_of_100(c.neb, c.pl, c.leak);
        const int P = c.pl, B = s->num_base, NP = s->nindivid;
        // Every other spectrum from 11 on, 40 of them.
        s->numfinal = 40;
        for (int j = 1; j <= 40; ++j) s->indexnew(j) = 9 + 2 * j;
        // dimparam is worked out while numfinal still counts only the 40 stellar spectra.
        // reduce_library then raises numfinal to include the nebular and power-law components, so
        // computing it afterwards would count them twice.
        s->dimparam = s->numfinal + (s->numparam - s->num_base) + s->isnebcon + P;
        SCOPED_TRACE(testing::Message() << c.neb << c.pl << c.leak);
        ASSERT_EQ(s->dimparam, c.dimparam);
        // Copies are needed because expand_solution overwrites both arrays with the result that is
        // checked against them.
        const Vec1<double> original = s->exploded;
        const Mat1<double> population = s->popx_now;

        ReducedLibrary r;
        const std::string out = captured([&] { reduce_library(*s, r); });
        ASSERT_EQ(s->numfinal, c.numfinal);
        EXPECT_EQ(out.substr(0, 64), "        1   11           11000000.00000                  0.01100");
        for (int j = 1; j <= 40; ++j) {
            const int m = 9 + 2 * j;
            EXPECT_EQ(r.s_fl_aux(3, j), 1000.0 * m + 3);
            EXPECT_EQ(r.fluxbaux(j), 0.5 * m);
            EXPECT_EQ(r.ageb_aux(j), 1e6 * m);
            EXPECT_EQ(r.qhcb_aux(j), 3.0 * m);
            // The weight of spectrum m sits in slot m + 1, after slot 1, in the full vector as in
            // the reduced one. Spectrum 11 thus moves from slot 12 to slot 2.
            EXPECT_EQ(r.popx_aux(j + 1), 0.01 * (m + 1));
            EXPECT_EQ(s->popxmaux(NP, j + 1), 100.0 * NP + 0.01 * (m + 1));
        }
        if (c.neb == 1) {
            EXPECT_EQ(r.s_fl_aux(1, 41), 1000.0 * (B - P) + 1);
            EXPECT_EQ(r.fluxbaux(41), 0.5 * (B - P));
            EXPECT_EQ(r.popx_aux(42), original(B - P + 1));  // the nebular weight
        }
        if (P == 1) {
            EXPECT_EQ(r.s_fl_aux(2, s->numfinal), 1000.0 * B + 2);
            EXPECT_EQ(r.popx_aux(s->numfinal + 2), original(B + 2));  // the power-law index
        }
        // Extinction, kinematics and filling factor move along.
        for (int k = 2; k <= 7 + c.leak; ++k) EXPECT_EQ(r.popx_aux(s->numfinal + P + k), original(B + P + k)) << k;
        ASSERT_EQ(r.popx_aux.size(), s->dimparam);

        expand_solution(*s, r);
        for (int k = 1; k <= s->numparam; ++k) {
            // Expanding puts the selected weights back in their old slots and zeros in those of
            // the 60 spectra left out. Selected are the odd numbers from 11 to 89; everything that
            // is not a stellar weight returns unchanged.
            const bool stellar = k >= 2 && k <= 101;
            const bool kept = !stellar || ((k - 1) >= 11 && (k - 1) <= 89 && (k - 1) % 2 == 1);
            EXPECT_EQ(s->exploded(k), kept ? original(k) : 0.0) << k;
            for (int i = 1; i <= NP; ++i) ASSERT_EQ(s->popx_now(i, k), kept ? population(i, k) : 0.0) << i << " " << k;
        }
        for (int k = s->numparam + 1; k <= s->exploded.size(); ++k) ASSERT_EQ(s->exploded(k), 0.0);
    }
}

TEST(SelectComponents, NoneSelectedKeepsThePrevious) {
    // Two spectra younger than a year, half the light each: the age window
    // about their mean holds neither.
    auto s = library_of_100(1, 0, 0);
    // Three spectra are left, two stellar and the nebular one. numparam still holds the value for
    // the large library, so the step must work it out again: 3 + 7 = 10.
    s->num_base = 3;
    s->age_base(1) = 1e-3;
    s->age_base(2) = 1e-1;
    s->num_mets = 1;
    s->threshold = 0.06;
    s->galsnorm = 1.0;
    s->exploded.fill(0.0);
    s->exploded(1) = 1.0;
    s->exploded(2) = s->exploded(3) = 0.5;
    std::vector<int> previous = {1, 2};
    const std::string out = captured([&] { select_components(*s, previous); });
    EXPECT_EQ(s->numfinal, 2);
    EXPECT_EQ(s->indexnew(1), 1);
    EXPECT_EQ(s->indexnew(2), 2);
    EXPECT_EQ(s->numparam, 3 + 7);
    EXPECT_EQ(s->num_ssps, 2);
    EXPECT_NE(out.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [VESKFitting] no component selected @@\n"
                       "    [VESKFitting] previous selection kept@\n"),
              std::string::npos);
    // A selection the threshold makes is kept for the next pass.
    s->age_base(1) = 1e9;
    s->age_base(2) = 2e9;
    // The list starts as {2} while both spectra are expected to be chosen, so an unchanged list
    // would fail the comparison with indexnew.
    previous = {2};
    const std::string ok = captured([&] { select_components(*s, previous); });
    EXPECT_EQ(ok.find("PROBLEM"), std::string::npos);
    EXPECT_EQ(previous, (std::vector<int>(s->indexnew.data(), s->indexnew.data() + s->numfinal)));
    EXPECT_EQ(s->numfinal, 2);
}

TEST(DivideBase, OncePerLibrary) {
    auto s = library_of_100(1, 1, 0);
    const Mat1<double> before = s->s_fluxes;
    // Only the stellar spectra are divided by their norms; the nebular and power-law columns stay
    // as they are. The isbasdiv flag makes a second call do nothing, so whoever loads new spectra
    // has to clear it.
    divide_base(*s);
    EXPECT_EQ(s->isbasdiv, 1);
    for (int j = 1; j <= s->num_base; ++j)
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(s->s_fluxes(k, j), j <= 100 ? before(k, j) / (0.5 * j) : before(k, j)) << j;
    const Mat1<double> once = s->s_fluxes;
    divide_base(*s);
    for (int j = 1; j <= s->num_base; ++j) ASSERT_EQ(s->s_fluxes(1, j), once(1, j));
    // A library read anew is divided again.
    s->s_fluxes = before;
    s->isbasdiv = 0;
    divide_base(*s);
    EXPECT_EQ(s->s_fluxes(1, 7), once(1, 7));
}

}  // namespace
}  // namespace vesk
