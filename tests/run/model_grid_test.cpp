/*
 * Checks how a start, an end and a step become the model wavelength grid, and how the run ends
 * when the step is too fine. The helper resets the run state, builds the grid, allocates its
 * arrays and returns a snapshot with the captured output. The tests read further values straight
 * from the run state, so they must do so before the next helper call resets it.
 */
#include <gtest/gtest.h>

#include "common/run_end.h"
#include "common/run_state.h"
#include "run/main_program.h"
#include "testkit.h"

namespace vesk {
namespace {

struct Grid {
    bool ended = false;
    int nglambda = 0;
    double first = 0, last = 0;
    std::string out;
};

// A RunEnded exception becomes the ended flag, and the count and end points then stay at 0.
Grid grid_for(double ini, double fin, double del) {
    reset_run_state();
    mv.fcomment = "[MainVESKv.1]";
    mv.arqglogs = "run.LOG";
    mv.olsynini = ini;
    mv.olsynfin = fin;
    mv.olsyndel = del;
    Grid g;
    testing::internal::CaptureStdout();
    try {
        build_model_grid();
        allocate_grid_arrays();
        g.nglambda = mv.nglambda;
        g.first = mv.grlambda(1);
        g.last = mv.grlambda(mv.nglambda);
    } catch (const RunEnded& e) {
        g.ended = true;
        EXPECT_NE(e.status, kExitOk);
    }
    g.out = testing::internal::GetCapturedStdout();
    return g;
}

TEST(ModelGrid, PointsAndEnds) {
    testkit::TempDir dir;
    // The grid reaches 250 beyond both ends, so 3000 to 9500 with step 1 gives (9750 - 2750) / 1 +
    // 1 = 7001 points. With step 3 the last whole step lands on 2750 + 2333 * 3 = 9749.
    struct Case {
        double ini, fin, del;
        int n;
        double first, last;
    } cases[] = {
        {3000, 9500, 1, 7001, 2750, 9750},
        {3000, 9500, 0.3501, 19995, 2750, 2750 + 19994 * 0.3501},
        {3000, 9500, 3, 2334, 2750, 9749},          // a step that does not divide the range
        {100, 9500, 1, 9750, 1.0, 9750},            // a start below 250 gives a grid from 1
        {250.5, 9500, 1, 9750, 0.5, 9749.5},
        {250, 9500, 1, 9751, 0.0, 9750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ini) + " " + std::to_string(c.del));
        Grid g = grid_for(c.ini, c.fin, c.del);
        ASSERT_FALSE(g.ended) << g.out;
        EXPECT_EQ(g.nglambda, c.n);
        EXPECT_DOUBLE_EQ(mv.olmodini, c.first);
        EXPECT_EQ(g.first, c.first);
        EXPECT_NEAR(g.last, c.last, 1e-6);
        EXPECT_EQ(mv.residual.size(), c.n);
        EXPECT_EQ(g.out, "");
    }
    // The grid is a running sum of the step, as later steps expect it.
    grid_for(3000, 9500, 0.3501);
    double x = mv.olmodini;
    for (int j = 2; j <= mv.nglambda; ++j) x += 0.3501;
    // Exact equality needs the same order of additions; 2750 + 19994 * 0.3501 can round
    // differently, hence the tolerance in the loop above.
    EXPECT_EQ(mv.grlambda(mv.nglambda), x);
    EXPECT_FALSE(testkit::slurp("run.LOG").size());
}

TEST(ModelGrid, TooManyPointsEndTheRun) {
    testkit::TempDir dir;
    // A step of 0.35 asks for 7000 / 0.35 + 1 = 20001 points and is refused, while 0.3501 with
    // 19995 passes above.
    for (double del : {0.35, 0.0, 0.1}) {
        SCOPED_TRACE(del);
        std::filesystem::remove("run.LOG");
        Grid g = grid_for(3000, 9500, del);
        EXPECT_TRUE(g.ended);
        EXPECT_EQ(mv.iskeepon, 0);
        EXPECT_EQ(g.out,
                  "\n"
                  "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                  "    [MainVESKv.1] Resolution is too high @\n"
                  "    [MainVESKv.1] Increase Olsyndel AND/OR\n"
                  "    [MainVESKv.1] Decrease total \u03bb Range @\n");
        std::string log = testkit::slurp("run.LOG");
        // The log has no leading blank line and spells "decrease" in lower case, unlike the screen
        // text.
        EXPECT_EQ(log.substr(0, log.find("    VESK - ")),
                  "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                  "    [MainVESKv.1] Resolution is too high @\n"
                  "    [MainVESKv.1] Increase Olsyndel AND/OR\n"
                  "    [MainVESKv.1] decrease total \u03bb Range @\n");
        EXPECT_NE(log.find("    VESK - "), std::string::npos);
    }
}

}  // namespace
}  // namespace vesk
