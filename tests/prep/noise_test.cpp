/*
 * Checks how AddNoisev01 adds noise to a flat spectrum and how it refuses bad input. A small
 * fixture owns the spectrum, the output arrays and the in/out flags, and its run method makes the
 * call with standard output captured, so that tests can compare numbers and printed text. The
 * fixture keeps its state between runs, so a second run on one object starts from the results of
 * the first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/platform.h"
#include "prep/noise.h"
#include "testkit.h"

namespace vesk {
namespace {

struct Noisy {
    std::vector<double> lam, flux, noisy, err;
    double sn_norm = -1, sn_win = -1;
    int status = -1, keep = 1;
    std::string text;
    // Wavelengths go up by one from 4000, so 200 points end at 4199. The outputs start at -1,
    // which tells an untouched array from a written one.
    explicit Noisy(int n) : lam(n), flux(n, 10.0), noisy(n, -1.0), err(n, -1.0) {
        for (int i = 0; i < n; ++i) lam[i] = 4000.0 + i;
    }
    void run(double lnorm, double sn, double lo_sn, double hi_sn, const std::string& log, int verbose = 0) {
        testing::internal::CaptureStdout();
        AddNoisev01(lam, flux, noisy, err, lnorm, lo_sn, hi_sn, 4050.0, 4060.0, sn, sn_norm, sn_win,
                    static_cast<int>(lam.size()), log, status, keep, verbose);
        text = testing::internal::GetCapturedStdout();
    }
};

TEST(AddNoisev01, FlatSpectrum) {
    platform::random_seed(12345);
    Noisy s(200);
    s.run(4055.0, 20.0, 4100.0, 4150.0, "NONE", 1);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.keep, 1);
    // Flux 10 at a ratio of 20 gives an error of 10 / 20 = 0.5, and the noise may move a point by
    // no more than that.
    for (int i = 0; i < 200; ++i) {
        EXPECT_GT(s.noisy[i], 9.5);
        EXPECT_LE(s.noisy[i], 10.5);
        EXPECT_DOUBLE_EQ(s.err[i], 0.5);
    }
    EXPECT_DOUBLE_EQ(s.sn_win, 20.0);
    EXPECT_DOUBLE_EQ(s.sn_norm, 20.0);
    EXPECT_NE(s.text.find("    ... Noise added\n    ... SNwindow: 20.00000\n    ... SN_normw: 20.00000\n"),
              std::string::npos);

    // A window outside the spectrum leaves its ratio 0.
    s.run(4055.0, 20.0, 9000.0, 9100.0, "NONE");
    // The first run left 20 here, so the 0 must have been written by this call.
    EXPECT_EQ(s.sn_win, 0.0);
    EXPECT_DOUBLE_EQ(s.sn_norm, 20.0);
}

TEST(AddNoisev01, Problems) {
    testkit::TempDir dir;
    struct Case {
        const char* what;
        double lnorm, sn;
        int keep;
        const char* message;
        bool fluxes_touched;
    };
    const Case cases[] = {
        {"no signal-to-noise", 4055.0, 0.0, 1, "[AddNoisev01] SToNoise must be > 0 @@@", false},
        {"negative signal-to-noise", 4055.0, -3.0, 1, "[AddNoisev01] SToNoise must be > 0 @@@", false},
        {"skip flag down", 4055.0, 20.0, 0, "[AddNoisev01] IsKeepOn = 0 @@@@@@@@@@@", false},
        {"normalisation outside", 9000.0, 20.0, 1, "[AddNoisev01] norm_ext must be > 0 @@@", false},
    };
    for (const Case& cs : cases) {
        Noisy s(100);
        s.keep = cs.keep;
        const std::string log = dir.file("spec.LOG");
        // The cases share one log path, so an old log is removed to keep the prefix check on this
        // case's message.
        platform::remove_file(log);
        s.run(cs.lnorm, cs.sn, 4010.0, 4020.0, log);
        EXPECT_EQ(s.keep, 0) << cs.what;
        // A refusal shows in keep alone: status goes from -1 to 0 as in a good run.
        EXPECT_EQ(s.status, 0) << cs.what;
        const std::string logged = testkit::slurp(log);
        EXPECT_EQ(logged.rfind("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " + std::string(cs.message) +
                                   "\n    [AddNoisev01] - ",
                               0),
                  0u)
            << cs.what << ": " << logged;
        // Silent on the terminal without the print switch, except the
        // lookup's own problem lines.
        EXPECT_EQ(s.text.find("[AddNoisev01]"), std::string::npos) << cs.what;
        EXPECT_EQ(s.noisy, std::vector<double>(100, -1.0)) << cs.what;
        EXPECT_EQ(s.err, std::vector<double>(100, -1.0)) << cs.what;
    }
    // With "NONE" for the log and the print switch on, the same problem lines are expected on
    // standard output.
    Noisy s(100);
    s.run(4055.0, 0.0, 4010.0, 4020.0, "NONE", 1);
    EXPECT_NE(s.text.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [AddNoisev01] SToNoise must be > 0 @@@\n"
                          "    [AddNoisev01] - "),
              std::string::npos);
}

}  // namespace
}  // namespace vesk
