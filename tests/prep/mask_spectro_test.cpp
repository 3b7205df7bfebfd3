#include "prep/mask_spectro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/platform.h"
#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// A working spectrum on a 1 Å grid: flux and pseudo-continuum 1, errors and
// smoothed errors 0.1, every pixel usable.
std::unique_ptr<modvariabletype> spectrum(double first = 3000.0, double last = 9000.0) {
    auto s = std::make_unique<modvariabletype>();
    s->nglambda = static_cast<int>(last - first) + 1;
    const auto n = static_cast<std::size_t>(s->nglambda);
    for (std::size_t i = 0; i < n; ++i) s->grlambda.vec().push_back(first + static_cast<double>(i));
    s->grfluxes.assign(n, 1.0);
    s->grsmooth.assign(n, 1.0);
    s->grerrors.assign(n, 0.1);
    s->g1errors.assign(n, 0.1);
    s->grmasked.assign(n, 0.0);
    s->paramupp(4) = 500.0;
    s->iskeepon = 1;
    s->verbose5 = 0;
    s->counterr = 1000000;
    s->iserroon = 1;
    s->ismaskon = 1;
    s->emission = 1;
    s->arq_logs = "NONE";
    s->fcomment = "[MainVESKv.1]";
    return s;
}

// Index (one-based) of the grid pixel at a wavelength.
int px(const modvariabletype& s, double lam) { return static_cast<int>(std::lround(lam - s.grlambda(1))) + 1; }

std::string mask(modvariabletype& s, int code) {
    testing::internal::CaptureStdout();
    MaskSpectro(code, s);
    return testing::internal::GetCapturedStdout();
}

// The wavelengths of the pixels with a mask code, as closed runs "a-b".
std::string runs_of(const modvariabletype& s, double code) {
    std::string out;
    for (int i = 1; i <= s.nglambda; ++i) {
        if (s.grmasked(i) != code) continue;
        int j = i;
        while (j < s.nglambda && s.grmasked(j + 1) == code) ++j;
        out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(s.grlambda(i))) + "-" +
               std::to_string(static_cast<int>(s.grlambda(j)));
        i = j;
    }
    return out;
}

class MaskSpectroTest : public testing::Test {
protected:
    void SetUp() override {
        platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
    }
    void TearDown() override { platform::set_clock_for_tests(nullptr); }
};

TEST_F(MaskSpectroTest, SkipFlagDownOnEntryChangesNothing) {
    for (int code : {0, 2, 3, 4, 5, 6, 7, 55, 66}) {
        auto s = spectrum();
        s->iskeepon = 0;
        s->verbose5 = 1;
        s->grfluxes(10) = 0.0;
        auto before = std::make_unique<modvariabletype>(*s);
        EXPECT_EQ(mask(*s, code), "\n    [MaskSpectro]\n    ... MaskFlag: " + std::to_string(code) +
                                      "\n    ... # of points Masked: 0\n    [MaskSpectro]\n");
        EXPECT_EQ(s->grmasked, before->grmasked);
        EXPECT_EQ(s->grerrors, before->grerrors);
        EXPECT_EQ(s->grfluxes, before->grfluxes);
        EXPECT_EQ(s->counterr, before->counterr);
    }
}

TEST_F(MaskSpectroTest, FluxFloor) {
    auto s = spectrum();
    s->grfluxes(1) = 0.001;
    s->grfluxes(2) = -3.0;
    s->grfluxes(3) = 0.0011;
    s->grmasked(2) = 5.0;
    s->verbose5 = 1;
    EXPECT_EQ(mask(*s, 0), "\n    [MaskSpectro]\n    ... MaskFlag: 0\n    ... count_a: 2\n"
                           "    ... # of points Masked: 2\n    [MaskSpectro]\n");
    EXPECT_EQ(runs_of(*s, 1.0), "3000-3001");
    EXPECT_EQ(s->grfluxes(2), 0.0);
    EXPECT_EQ(s->grerrors(2), 0.0);
    EXPECT_EQ(s->grfluxes(3), 0.0011);
}

TEST_F(MaskSpectroTest, ObservedFlags) {
    // Ten observed samples 10 Å apart; a stretch masks the grid from its
    // first flagged sample to the first unflagged one after it, or to the
    // last sample when it reaches it or its neighbour.
    struct Case {
        const char* what;
        V flags;
        const char* masked;
    } cases[] = {
        {"inside", {0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, "3020-3040"},
        {"two stretches", {2, 0, 0, 0, 0, 1, 0, 0, 0, 0}, "3000-3010 3050-3060"},
        {"ending at the last but one", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, "3070-3090"},
        {"ending at the last", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, "3080-3090"},
        {"the last alone", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "3090-3090"},
    };
    for (const Case& c : cases) {
        auto s = spectrum();
        s->n_lambda = 10;
        for (int i = 0; i < 10; ++i) s->g_lambda.vec().push_back(3000.0 + 10 * i);
        s->g_masked = Vec1<double>(c.flags);
        s->grmasked(px(*s, 5000)) = 5.0;  // cleared first
        s->verbose5 = 1;
        const std::string out = mask(*s, 2);
        EXPECT_EQ(runs_of(*s, 2.0), c.masked) << c.what;
        EXPECT_EQ(s->grmasked(px(*s, 5000)), 0.0) << c.what;
        int count = 0;
        for (int i = 1; i <= s->nglambda; ++i) {
            if (s->grmasked(i) != 2.0) continue;
            ++count;
            EXPECT_EQ(s->grerrors(i), 0.0);
            EXPECT_EQ(s->grfluxes(i), 1.0);
        }
        EXPECT_NE(out.find("    ... # of points Masked: " + std::to_string(count) + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("count_a"), std::string::npos);  // no count check
    }
    // Masking off: not even the clearing.
    auto s = spectrum();
    s->ismaskon = 0;
    s->n_lambda = 2;
    s->g_lambda = Vec1<double>{3000.0, 3010.0};
    s->g_masked = Vec1<double>{1.0, 1.0};
    s->grmasked(5) = 5.0;
    mask(*s, 2);
    EXPECT_EQ(runs_of(*s, 5.0), "3004-3004");
    EXPECT_EQ(runs_of(*s, 2.0), "");
}

TEST_F(MaskSpectroTest, ErrorsAgainstTheSmoothedErrors) {
    auto s = spectrum();
    s->grerrors(1) = 0.001;   // at 1/100: marked
    s->grerrors(2) = 10.0;    // at 100 times: marked
    s->grerrors(3) = 0.0011;  // kept
    s->grerrors(4) = 9.99;    // kept
    s->grerrors(5) = 0.0;     // marked
    s->grerrors(6) = 0.0;
    s->grmasked(6) = 5.0;     // another code: not marked
    s->grmasked(7) = 3.0;     // from an earlier call: counted
    s->counterr = 100;
    mask(*s, 3);
    EXPECT_EQ(runs_of(*s, 3.0), "3000-3001 3004-3004 3006-3006");
    EXPECT_EQ(s->grerrors(2), 0.0);
    EXPECT_EQ(s->grerrors(3), 0.0011);
    EXPECT_EQ(s->counterr, 96);

    // No positive smoothed error: nothing marked, the earlier marks counted.
    auto t = spectrum();
    t->g1errors.fill(0.0);
    t->grerrors(1) = 0.0;
    t->grmasked(7) = 3.0;
    t->counterr = 100;
    mask(*t, 3);
    EXPECT_EQ(runs_of(*t, 3.0), "3006-3006");
    EXPECT_EQ(t->counterr, 99);

    // Errors not used: the step does nothing, not even its count.
    auto u = spectrum();
    u->iserroon = 0;
    u->grerrors(1) = 0.0;
    u->counterr = 100;
    mask(*u, 3);
    EXPECT_EQ(runs_of(*u, 3.0), "");
    EXPECT_EQ(u->counterr, 100);
}

TEST_F(MaskSpectroTest, EndsOfTheRangeWithFlux) {
    auto s = spectrum();
    for (int i = 1; i <= s->nglambda; ++i)
        if (s->grlambda(i) < 3100 || s->grlambda(i) > 8900) s->grfluxes(i) = 0.0;
    s->grmasked(px(*s, 3105)) = 1.0;  // another code stays
    s->verbose5 = 1;
    const std::string out = mask(*s, 4);
    EXPECT_EQ(runs_of(*s, 4.0), "3000-3104 3106-3110 8890-9000");
    EXPECT_EQ(s->lamb_min, 3100.0);
    EXPECT_EQ(s->lamb_max, 8900.0);
    EXPECT_EQ(s->grfluxes(px(*s, 3110)), 0.0);
    EXPECT_EQ(s->grerrors(px(*s, 3110)), 0.0);
    EXPECT_EQ(s->grfluxes(px(*s, 3111)), 1.0);
    EXPECT_NE(out.find("    ... lamb_min: 3100.00000\n    ... lamb_max: 8900.00000\n    ... count_a : 221\n"
                       "    ... # of points Masked: 221\n"),
              std::string::npos)
        << out;

    // Without positive flux every usable pixel is at an end.
    auto t = spectrum();
    t->grfluxes.fill(0.0);
    t->grmasked(3) = 7.0;
    mask(*t, 4);
    EXPECT_EQ(t->lamb_min, std::numeric_limits<double>::max());
    EXPECT_EQ(t->lamb_max, -std::numeric_limits<double>::max());
    EXPECT_EQ(runs_of(*t, 4.0), "3000-3001 3003-9000");
}

TEST_F(MaskSpectroTest, VelocityCushion) {
    auto s = spectrum();
    s->grmasked(px(*s, 3010)) = 4.0;  // becomes 6
    s->grmasked(px(*s, 3020)) = 5.0;  // stays
    s->counterr = 1000;
    mask(*s, 6);
    EXPECT_NEAR(s->dcushion, 30.020769, 1e-6);
    EXPECT_EQ(runs_of(*s, 6.0), "3000-3019 3021-3030 8970-9000");
    EXPECT_EQ(s->grmasked(px(*s, 3020)), 5.0);
    EXPECT_EQ(s->grfluxes(px(*s, 3030)), 0.0);
    EXPECT_EQ(s->grerrors(px(*s, 8970)), 0.0);
    EXPECT_EQ(s->grfluxes(px(*s, 3031)), 1.0);
    EXPECT_EQ(s->lamb_min, 3000.0);
    EXPECT_EQ(s->lamb_max, 9000.0);
    EXPECT_EQ(s->counterr, 1000 - 61);
    EXPECT_EQ(s->iskeepon, 1);

    auto t = spectrum();
    t->counterr = 1000;
    mask(*t, 6);
    int count = 0;
    for (double m : t->grmasked) count += m == 6.0;
    EXPECT_EQ(count, 62);
}

// Errors for the mean-error step: `usable` pixels with error 1 and one
// with error 1000 (far above 50 times the mean); the rest of the grid has no
// usable error (code 10).
std::unique_ptr<modvariabletype> error_spectrum(int usable, int n = 1000) {
    auto s = spectrum(5000, 5000 + n - 1);
    s->g1errors.fill(0.5);
    for (int i = 1; i <= n; ++i) {
        s->grerrors(i) = i <= usable ? 1.0 : i == usable + 1 ? 1000.0 : 0.3;
        if (i > usable + 1) s->grmasked(i) = 10.0;
    }
    s->counterr = usable + 1;
    return s;
}

TEST_F(MaskSpectroTest, MeanErrorsFiftyPoints) {
    testkit::TempDir dir;
    for (int usable : {48, 47}) {  // 49 and 48 usable errors
        auto s = error_spectrum(usable, 120);
        s->arq_logs = dir.file("spectrum.LOG");
        platform::remove_file(s->arq_logs);
        mask(*s, 7);
        EXPECT_EQ(s->iskeepon, 0);
        EXPECT_EQ(s->npterror, usable + 1);
        EXPECT_EQ(runs_of(*s, 7.0), "");
        EXPECT_EQ(testkit::slurp(s->arq_logs),
                  "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                  "    [MaskSpectro] Less than 50 error pts@@\n"
                  "    ... npterror: " + std::to_string(usable + 1) + "\n"
                  "    ... only " + std::to_string(usable + 1) + " usable errors are left after masking, fewer than 50\n"
                  "    VESK - 2024/3/7 -- 9:5:3:42\n");
    }
    auto s = error_spectrum(49, 120);  // 50 usable errors: the step goes on
    s->arq_logs = dir.file("spectrum.LOG");
    platform::remove_file(s->arq_logs);
    mask(*s, 7);
    EXPECT_EQ(s->iskeepon, 1);
    EXPECT_EQ(s->npterror, 50);
    EXPECT_FALSE(platform::exists(s->arq_logs));
}

TEST_F(MaskSpectroTest, MeanErrorsFortyPercent) {
    testkit::TempDir dir;
    // 400 survivors among 1000 pixels with flux: the furnished errors stay.
    auto s = error_spectrum(400);
    s->arq_logs = dir.file("spectrum.LOG");
    EXPECT_EQ(mask(*s, 7), "");
    EXPECT_EQ(s->npterror, 400);
    EXPECT_DOUBLE_EQ(s->errormed, 1400.0 / 401.0);
    EXPECT_EQ(runs_of(*s, 7.0), "5400-5400");
    EXPECT_EQ(s->grerrors(401), 0.0);
    EXPECT_EQ(s->grerrors(1), 1.0);
    EXPECT_EQ(s->iskeepon, 1);
    EXPECT_FALSE(platform::exists(s->arq_logs));

    // 399: given up for the smoothed errors, said on the terminal and in the log.
    auto t = error_spectrum(399);
    t->arq_logs = dir.file("spectrum.LOG");
    testkit::spit(t->arq_logs, "earlier\n");
    t->verbose5 = 1;
    EXPECT_EQ(mask(*t, 7), "\n    [MaskSpectro]\n    ... MaskFlag: 7\n"
                           "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                           "    ... Less than 40% of the pts survived@\n"
                           "    ... Use stats from VESK @@@@@@@@@@@@@@\n"
                           "    ... Changed furnished error to inside@\n"
                           "    ... count_a : 0\n"
                           "    ... # of points Masked: 0\n    [MaskSpectro]\n");
    EXPECT_EQ(testkit::slurp(t->arq_logs),
              "earlier\n"
              "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
              "    [MainVESKv.1] Error in \"error\" spectrum (?????????" ")\n"
              "    ... Less than 40% of the pts survived@\n"
              "    ... Use stats from VESK @@@@@@@@@@@@@@\n"
              "    VESK - 2024/3/7 -- 9:5:3:42\n");
    EXPECT_EQ(t->string_t, "2024/3/7 -- 9:5:3:42");
    EXPECT_EQ(runs_of(*t, 7.0), "");
    EXPECT_EQ(t->grerrors, Vec1<double>(1000, 0.5));
    EXPECT_EQ(t->npterror, 399);
    EXPECT_EQ(t->iskeepon, 1);
}

TEST_F(MaskSpectroTest, CountCheck) {
    testkit::TempDir dir;
    // Whatever the verbosity, a step that masks as many pixels as still
    // carry an error ends the spectrum and says so in its log.
    for (int verbose : {0, 1}) {
        auto s = spectrum();
        s->counterr = 62;
        s->verbose5 = verbose;
        s->arq_logs = dir.file("spectrum.LOG");
        platform::remove_file(s->arq_logs);
        const std::string out = mask(*s, 6);
        EXPECT_EQ(s->iskeepon, 0);
        EXPECT_EQ(s->counterr, 0);
        EXPECT_EQ(out, verbose == 0 ? ""
                                    : "\n    [MaskSpectro]\n    ... MaskFlag: 6\n    ... count_a : 62\n"
                                      "    ... count_a : SEVERE ERROR\n    ... # of points Masked: 62\n"
                                      "    [MaskSpectro]\n");
        EXPECT_EQ(testkit::slurp(s->arq_logs),
                  "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                  "    [MaskSpectro] masks every error point@\n"
                  "    ... MaskFlag: 6\n"
                  "    ... count_a : 62\n"
                  "    ... counterr: 62\n"
                  "    ... the masking of the velocity margin at the ends of the model grid leaves no usable point\n"
                  "    VESK - 2024/3/7 -- 9:5:3:42\n");
    }
    auto s = spectrum();
    s->counterr = 63;
    mask(*s, 6);
    EXPECT_EQ(s->iskeepon, 1);
    EXPECT_EQ(s->counterr, 1);
}

// Residual peaks (flux above the pseudo-continuum of 1) at wavelengths.
void peaks(modvariabletype& s, std::initializer_list<std::pair<double, double>> at) {
    for (auto [lam, r] : at) s.grfluxes(px(s, lam)) = 1.0 + r;
}

TEST_F(MaskSpectroTest, EmissionLineMask) {
    // sigma = 0.1: 0.5 is above 3 sigma (and 5 sigma at most), 0.7 above 6.
    struct Case {
        const char* what;
        int emission;
        std::initializer_list<std::pair<double, double>> at;
        double last;
        const char* masked;
    } cases[] = {
        {"no line: the fixed windows of an emission spectrum", 1, {}, 9000, "3640-3652 3964-3976 4096-4107 4851-4872 8191-8223"},
        {"no line, no emission", 0, {}, 9000, ""},
        {"emission flag 2: nothing", 2, {{6563, 5.0}, {3645, 5.0}}, 9000, ""},
        {"strong peak anywhere", 1, {{5500, 0.7}}, 9000,
         "3640-3652 3964-3976 4096-4107 4851-4872 5498-5502 8191-8223"},
        {"weak peak away from the list", 1, {{5500, 0.5}}, 9000, "3640-3652 3964-3976 4096-4107 4851-4872 8191-8223"},
        // At 8493 Å the strong rule stays out of the calcium window; row 52
        // (8502.63 Å) takes the pixel, and the Paschen scan adds row 51.
        {"calcium window through row 52", 1, {{8493, 0.7}}, 9000,
         "3640-3652 3964-3976 4096-4107 4851-4872 8191-8223 8434-8443 8491-8495"},
        {"Balmer limit with a negative residual, emission", 1, {{3645, -0.5}}, 9000,
         "3640-3652 3964-3976 4096-4107 4851-4872 8191-8223"},
        {"Balmer limit with a negative residual, no emission", 0, {{3645, -0.5}}, 9000, ""},
        {"Balmer limit above 5 sigma, no emission", 0, {{3645, 0.6}}, 9000, "3643-3647"},
        {"Balmer limit at 5 sigma, no emission", 0, {{3645, 0.5}}, 9000, ""},
        // Rows 39 (and 38) and 25 found: the Balmer scan masks 4340 Å; the
        // groups mask Hbeta, [O III], [N II], Halpha, [S II] and three
        // Paschen lines.
        {"Balmer scan and the groups", 1, {{6563, 0.5}, {4861.32, 0.5}}, 9000,
         "3640-3652 3964-3976 4096-4107 4325-4355 4847-4876 4945-4974 4992-5021 6534-6599 6702-6746 8191-8223 "
         "8651-8680 8736-8765 8848-8877"},
        {"Paschen scan", 1, {{8862.92, 0.5}}, 9000,
         "3640-3652 3964-3976 4096-4107 4851-4872 8191-8223 8746-8755 8861-8865"},
        {"pair scan", 1, {{9068.6, 0.5}}, 9100,
         "3640-3652 3964-3976 4096-4107 4851-4872 8191-8223 8995-9024 9067-9071"},
        // 6717 Å is within h of rows 42 and 43: the pair scan finds row 43,
        // whose pair partner is found too, and masks row 59 (9009.28 Å).
        {"a pair member sets off the groups", 1, {{6717, 0.5}}, 9000,
         "3640-3652 3964-3976 4096-4107 4847-4876 4945-4974 4992-5021 6534-6599 6702-6746 8191-8223 "
         "8651-8680 8736-8765 8848-8877 8995-9000"},
        {"no emission: 10 Å windows", 0, {{6717, 0.6}}, 9000,
         "4852-4871 4950-4969 4997-5016 6539-6594 6707-6741 8656-8675 8741-8760 8853-8872"},
    };
    for (const Case& c : cases) {
        auto s = spectrum(3000, c.last);
        s->emission = c.emission;
        peaks(*s, c.at);
        mask(*s, 55);
        EXPECT_EQ(runs_of(*s, 5.0), c.masked) << c.what;
        for (int i = 1; i <= s->nglambda; ++i)
            if (s->grmasked(i) == 5.0) {
                EXPECT_EQ(s->grerrors(i), 0.0);
            }
    }
}

TEST_F(MaskSpectroTest, EmissionLineMaskEcho) {
    auto s = spectrum();
    peaks(*s, {{6563, 0.5}, {4861.32, 0.5}});
    s->verbose5 = 1;
    const std::string out = mask(*s, 55);
    EXPECT_EQ(out.substr(0, out.find("    ... count_a")),
              "\n    [MaskSpectro]\n    ... MaskFlag: 55\n"
              "    WARNING  ==>               6563.00000\n"
              "    Clipping ==>               4861.32000\n"
              "    WARNING  ==>               4340.00000\n"
              "    Clipping ==>               4340.00000\n");
}

TEST_F(MaskSpectroTest, WingExtension) {
    // Only pixel 4 is detected (above 3 sigma); the wings are the runs over
    // which the residual falls away from it, with the pixel where it stops
    // falling unless that is an end of the grid.
    struct Case {
        const char* what;
        V r;
        const char* masked;
    } cases[] = {
        {"falling to pixel 1, equal neighbours above", {0.1, 0.2, 0.25, 0.9, 0.2, 0.2, 0.1, 0.2}, "5000-5005"},
        {"turning at pixel 1, falling to the last", {0.3, 0.2, 0.25, 0.9, 0.1, 0.05, 0.02, 0.01}, "5001-5007"},
        {"turning at the last pixel", {0.0, 0.0, 0.1, 0.9, 0.2, 0.1, 0.05, 0.06}, "5001-5006"},
    };
    for (const Case& c : cases) {
        auto s = spectrum(5000, 5007);
        for (int i = 1; i <= 8; ++i) s->grfluxes(i) = 1.0 + c.r[static_cast<std::size_t>(i - 1)];
        mask(*s, 5);
        EXPECT_EQ(runs_of(*s, 5.0), c.masked) << c.what;
    }
}

TEST_F(MaskSpectroTest, PeaksAndFittedLines) {
    // Peaks without the list.
    struct Case {
        int emission;
        const char* masked;
    } cases[] = {{1, "3642-3649 5498-5502 6561-6565 8204-8210"}, {0, "3642-3649 6561-6565 8204-8210"}, {2, ""}};
    for (const Case& c : cases) {
        auto s = spectrum();
        s->emission = c.emission;
        s->grfluxes(px(*s, 3646)) = 1.0;
        peaks(*s, {{5500, 0.5}, {6563, 0.7}});
        s->grfluxes(px(*s, 3643)) = 0.5;  // the walk from the window falls on to 3642
        mask(*s, 5);
        EXPECT_EQ(runs_of(*s, 5.0), c.masked) << c.emission;
    }

    // Windows of the fitted lines marked: centre +- 5 widths, extended.
    auto s = spectrum();
    s->physical(1) = 1;
    s->paramfit(1) = 5000.0;
    s->paramfit(3) = 2.0;
    s->physical(2) = 0;
    s->paramfit(22) = 6000.0;
    s->paramfit(24) = 2.0;
    s->physical(3) = 1;
    s->paramfit(43) = 7000.25;
    s->paramfit(45) = 1.0;
    EXPECT_EQ(mask(*s, 66), "           1           1   5000.0000000000000        2.0000000000000000     \n"
                            "           3           1   7000.2500000000000        1.0000000000000000     \n");
    EXPECT_EQ(runs_of(*s, 5.0), "4989-5011 6995-7006");
}

TEST_F(MaskSpectroTest, SameMaskAtEveryVerbosity) {
    // A spectrum with noise-like errors, an outlier, lines, and flux only in
    // part of the grid, masked by the preparation's steps in their order.
    auto make = [] {
        auto s = spectrum();
        for (int i = 1; i <= s->nglambda; ++i) {
            const double lam = s->grlambda(i);
            s->grerrors(i) = 0.1 * (1.0 + 0.3 * std::sin(lam));
            if (lam < 3200 || lam > 8800) s->grfluxes(i) = 0.0;
        }
        s->grerrors(px(*s, 5000)) = 200.0;
        s->grerrors(px(*s, 5001)) = 1e-5;
        peaks(*s, {{6563, 2.0}, {5006.85, 1.0}, {4861.32, 0.8}});
        return s;
    };
    for (int tight : {0, 1}) {
        auto quiet = make(), loud = make();
        for (auto* s : {quiet.get(), loud.get()}) {
            s->counterr = 0;
            for (double e : s->grerrors) s->counterr += e > 0.0;
            if (tight == 1) s->counterr = 700;  // code 4 and then code 55 reach it
        }
        loud->verbose5 = 1;
        for (int code : {7, 3, 4, 55, 6}) {
            mask(*quiet, code);
            mask(*loud, code);
        }
        EXPECT_EQ(quiet->grmasked, loud->grmasked) << tight;
        EXPECT_EQ(quiet->grerrors, loud->grerrors) << tight;
        EXPECT_EQ(quiet->iskeepon, loud->iskeepon) << tight;
        EXPECT_EQ(quiet->counterr, loud->counterr) << tight;
        EXPECT_EQ(quiet->iskeepon, tight == 1 ? 0 : 1);
    }
}

}  // namespace
}  // namespace vesk
