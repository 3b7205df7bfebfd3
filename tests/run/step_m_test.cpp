#include "run/step_m.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "testkit.h"

namespace vesk {
namespace {

// A spectrum that reached step m: ten grid points, three base columns, the
// best vector with its kinematic slots, and calls that only say they ran.
struct Frame {
    std::vector<std::string> calls;
    StepMCalls c;

    Frame() {
        reset_run_state();
        mv.nglambda = 10;
        for (Vec1<double>* a : {&mv.grlambda, &mv.grfluxes, &mv.grerrors}) a->assign(10, 0.0);
        for (int i = 1; i <= 10; ++i) {
            mv.grlambda(i) = 4000.0 + 10.0 * i;
            mv.grfluxes(i) = 1.0;
            mv.grerrors(i) = 0.25;
        }
        mv.num_base = 3;
        mv.isnebcpl = 0;
        mv.isploton = 1;
        mv.iskeepon = 1;
        mv.verbose1 = 0;
        mv.s_fluxes.resize(10, 3, 0.0);
        auto record = [this](const char* what) { return [this, what] { calls.push_back(what); }; };
        c.fit = record("fit");
        c.single_components = [this](const Vec1<double>&) { calls.push_back("components"); };
        c.open_statistics = record("open");
        c.page = record("page");
        c.fits_products = record("fits");
        c.tables_and_report = [this](const std::function<void()>& images) {
            calls.push_back("tables");
            if (images) images();
        };
        c.close_statistics = record("close");
    }
};

using Calls = std::vector<std::string>;

// The calls in their order, for each way a spectrum goes through step m.
TEST(StepM, CallsInTheirOrderOnEveryPath) {
    struct Case {
        const char* what;
        const char* gives_up;  // the call that lowers the skip flag
        int isploton;
        Calls expected;
    };
    const Case cases[] = {
        {"all well", "", 1, {"fit", "components", "open", "page", "fits", "tables", "close"}},
        {"plotting off", "", 0, {"fit", "components", "open", "fits", "tables", "close"}},
        {"fit fails", "fit", 1, {"fit"}},
        {"single components fail", "components", 1, {"fit", "components"}},
        {"statistics fail", "open", 1, {"fit", "components", "open", "close"}},
        // The page never keeps the products from being written.
        {"page reports a problem", "page", 1, {"fit", "components", "open", "page", "fits", "tables", "close"}},
    };
    // With the FITS images alone in list mode, the images (the first of
    // which marks the spectrum done) come after the table rows.
    for (const int isliston : {0, 1}) {
        Frame f;
        mv.isoutput = 1;
        mv.isliston = isliston;
        step_m(f.c);
        const Calls rows_first{"fit", "components", "open", "page", "tables", "fits", "close"};
        const Calls images_first{"fit", "components", "open", "page", "fits", "tables", "close"};
        EXPECT_EQ(f.calls, isliston == 1 ? rows_first : images_first);
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Frame f;
        mv.isploton = k.isploton;
        const std::string failing = k.gives_up;
        auto lower = [&f](const std::string& what) {
            f.calls.push_back(what);
            mv.iskeepon = 0;
        };
        if (failing == "fit") f.c.fit = [&] { lower("fit"); };
        if (failing == "components") f.c.single_components = [&](const Vec1<double>&) { lower("components"); };
        if (failing == "open") f.c.open_statistics = [&] { lower("open"); };
        if (failing == "page") f.c.page = [&] { lower("page"); };
        step_m(f.c);
        EXPECT_EQ(f.calls, k.expected);
        EXPECT_EQ(mv.iskeepon, failing.empty() || failing == "page" ? 1 : 0);
    }
}

// A run that ends inside step m (a table made with other inputs) still
// releases the statistics, once.
TEST(StepM, StatisticsReleasedWhenTheRunEndsInside) {
    for (const char* where : {"page", "fits", "tables"}) {
        SCOPED_TRACE(where);
        Frame f;
        auto end = [&f, where] {
            f.calls.push_back(where);
            end_run(kExitError);
        };
        if (std::string(where) == "page") f.c.page = end;
        if (std::string(where) == "fits") f.c.fits_products = end;
        if (std::string(where) == "tables") f.c.tables_and_report = [&end](const std::function<void()>&) { end(); };
        EXPECT_THROW(step_m(f.c), RunEnded);
        ASSERT_FALSE(f.calls.empty());
        EXPECT_EQ(f.calls.back(), "close");
        EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), std::string("close")), 1);
    }
}

// What step m hands to the single-component fits and the products: the
// weights, the kinematics of the best solution, the extinction bounds, the
// effective number of points and the power-law column.
TEST(StepM, ValuesForTheSingleComponentFits) {
    Frame f;
    mv.isnebcpl = 1;
    mv.num_base = 3;
    mv.lbd_norm = 4050.0;
    mv.exploded(mv.num_base + 2) = 2.0 - 1.5;                // power-law exponent -1.5
    mv.exploded(mv.num_base + mv.isnebcpl + 4) = 123.0;      // systemic velocity
    mv.exploded(mv.num_base + mv.isnebcpl + 5) = 87.0;       // velocity dispersion
    mv.paramlow(3) = -0.5;
    mv.paramupp(3) = 4.0;
    mv.grerrors(3) = 0.0;
    Vec1<double> weights;
    f.c.single_components = [&](const Vec1<double>& w) { weights = w; };
    step_m(f.c);
    ASSERT_EQ(weights.size(), 10);
    EXPECT_EQ(weights(1), 4.0);
    EXPECT_EQ(weights(3), 0.0);
    EXPECT_EQ(mv.vc0_gals, 123.0);
    EXPECT_EQ(mv.vd0_gals, 87.0);
    EXPECT_EQ(mv.gext_low, -0.5);
    EXPECT_EQ(mv.gext_upp, 4.0);
    EXPECT_EQ(mv.nleffect, 9 - 4);
    EXPECT_EQ(mv.ni_gauss, 301);
    EXPECT_DOUBLE_EQ(mv.power_law_exponent, -1.5);
    for (int i = 1; i <= 10; ++i) EXPECT_DOUBLE_EQ(mv.s_fluxes(i, 3), std::pow(mv.grlambda(i) / 4050.0, -1.5)) << i;
    // The columns of the base spectra are left alone.
    EXPECT_EQ(mv.s_fluxes(5, 2), 0.0);
}

TEST(StepM, ExtinctionBoundsAndEffectivePoints) {
    struct Bounds {
        double low, upp, gext_low, gext_upp;
    };
    // A lower bound not below the upper one gives -1 and 6.
    for (const Bounds b : {Bounds{-0.5, 6.0, -0.5, 6.0}, Bounds{2.0, 2.0, -1.0, 6.0}, Bounds{3.0, 1.0, -1.0, 6.0},
                           Bounds{0.0, 0.1, 0.0, 0.1}}) {
        double lo = 0.0, up = 0.0;
        single_fit_extinction_bounds(b.low, b.upp, lo, up);
        EXPECT_EQ(lo, b.gext_low) << b.low << " " << b.upp;
        EXPECT_EQ(up, b.gext_upp) << b.low << " " << b.upp;
    }
    struct Points {
        std::vector<double> fluxes, errors;
        int nleffect;
    };
    const Points cases[] = {
        {{1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, 3},
        {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 1},
        {{1, 1, 1}, {1, 1, 1}, 1},
        {{1, 0, -1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 1, 1, 1}, 1},  // 5 usable
        {{}, {}, 1},                                    // an empty grid
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, -2}, 4},
    };
    for (const Points& p : cases) EXPECT_EQ(effective_point_count(p.fluxes, p.errors), p.nleffect) << p.fluxes.size();
}

// The seed lines close a spectrum with products, at verbose1 only, before
// the statistics are released; a spectrum without products prints none.
TEST(StepM, SeedLinesAfterTheProducts) {
    for (int verbose1 : {0, 1}) {
        for (bool products : {true, false}) {
            Frame f;
            mv.verbose1 = verbose1;
            mv.seed_org = 1000;
            mv.seed_pop = 2202;
            if (!products) f.c.open_statistics = [] { mv.iskeepon = 0; };
            std::string at_release;
            f.c.close_statistics = [&] { at_release = testing::internal::GetCapturedStdout(); };
            testing::internal::CaptureStdout();
            step_m(f.c);
            const bool shown = verbose1 == 1 && products;
            EXPECT_EQ(at_release, shown ? "    ... seed_org: 1000\n    ... seed_pop: 2202\n" : "")
                << verbose1 << products;
        }
    }
}

// A stellar velocity or dispersion within 1 % of its configured range from
// either end is said in the spectrum's log and the run log; a fit inside
// says nothing.
TEST(StepM, KinematicsAtABound) {
    testkit::TempDir dir;
    struct Case {
        double v0, sigma;
        bool said;
    } const cases[] = {
        {123.0, 87.0, false}, {-500.0, 87.0, true}, {490.0, 87.0, true},   {489.0, 87.0, false},
        {0.0, 500.0, true},   {0.0, 4.9, true},     {0.0, 5.1, false},     {0.0, 496.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.v0) + " " + std::to_string(c.sigma));
        Frame f;
        mv.paramlow(4) = -500.0;
        mv.paramupp(4) = 500.0;
        mv.paramlow(5) = 0.0;
        mv.paramupp(5) = 500.0;
        mv.arq_gals = "spectra/gal.txt";
        mv.arq_logs = "gal.LOG";
        mv.arqglogs = "run.LOG";
        std::filesystem::remove("gal.LOG");
        std::filesystem::remove("run.LOG");
        mv.exploded(mv.num_base + mv.isnebcpl + 4) = c.v0;
        mv.exploded(mv.num_base + mv.isnebcpl + 5) = c.sigma;
        step_m(f.c);
        const std::string line = "    kinematics at a bound: spectra/gal.txt " + ff::tF(c.v0, 15, 1) + " " +
                                 ff::tF(c.sigma, 15, 1) + "\n    VESK - ";
        for (const char* log : {"gal.LOG", "run.LOG"}) {
            if (c.said) EXPECT_EQ(testkit::slurp(log).rfind(line, 0), 0u) << testkit::slurp(log);
            else EXPECT_FALSE(std::filesystem::exists(log));
        }
    }
}

}  // namespace
}  // namespace vesk
