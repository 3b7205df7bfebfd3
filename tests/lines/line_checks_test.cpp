/*
 * Runs the checks that decide which fitted emission lines stay usable, and pins their limits from
 * both sides. Each test fills a CallFixture with hand-set lines, which start with a physical flag
 * of 1, calls one check, and reads back the flags; some also read isuccess or the verbose echo.
 * Lines are judged against companions that must be set up first: [NII] against Halpha, Hbeta
 * against Halpha, Hgamma against Hbeta, and the weak lines against their doublets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "lines/line_checks.h"
#include "line_call_fixture.h"

namespace vesk {
namespace {

using testlines::CallFixture;
using namespace row;

// Takes a plain function pointer, so the lambdas passed in can capture nothing, and the fixture
// travels by reference because it cannot be copied. Only one stdout capture can be open at a time,
// so each must be read before the next begins.
std::string captured(void (*f)(CallFixture&), CallFixture& x) {
    testing::internal::CaptureStdout();
    f(x);
    return testing::internal::GetCapturedStdout();
}

TEST(RedLines, DoubletRatioWidthsAndHalpha) {
    struct Case {
        const char* what;
        double f6548[3];  // amplitude of [NII] 6548 per block ([NII] 6584 has 30)
        int p40, p41, p42;
        const char* message;  // expected in the echo ("" none)
    };
    // The accepted 6584/6548 range includes both ends: 30/20 = 1.5 and 30/6 = 5 pass, while 1.49
    // rejects both [NII] lines. A zero 6548 flux costs only 6548. In the last case block 1 gives
    // 30/5 = 6 and is echoed, but the other two blocks give 3 and the doublet is kept.
    const Case cases[] = {
        {"ratio 3", {10, 10, 10}, 1, 1, 1, ""},
        {"ratio 1.5", {20, 20, 20}, 1, 1, 1, ""},
        {"ratio 5", {6, 6, 6}, 1, 1, 1, ""},
        {"ratio 1.49", {30 / 1.49, 30 / 1.49, 30 / 1.49}, 0, 1, 0, "... [NII]6584/[NII]6548 Fail\n"},
        {"6548 flux 0", {0, 0, 0}, 0, 1, 1, "    ... [NII]6584 Preserved \n"},
        {"6 then 3", {5, 10, 10}, 1, 1, 1, "    ... 1                   6.00000\n"},
    };
    for (const Case& c : cases) {
        CallFixture x;
        x.line(NII6584, 30.0, 2.0);
        x.line(Halpha, 90.0, 2.0);
        x.line(NII6548, 1.0, 2.0);
        for (int b = 1; b <= 3; ++b) {
            // Amplitude and flux are separate entries, so both are rewritten. The factor 2 is the
            // width, which keeps flux = sqrt(2 pi) A sigma and makes the flux ratio exactly 30 /
            // f6548.
            x.set(NII6548, b, 2, c.f6548[b - 1]);
            x.set(NII6548, b, 6, 2.0 * kSqrtTwoPi * c.f6548[b - 1]);
        }
        x.c.verbose = true;
        const std::string out = captured([](CallFixture& f) { red_lines(f.c); }, x);
        EXPECT_EQ(x.physical(NII6548), c.p40) << c.what;
        EXPECT_EQ(x.physical(Halpha), c.p41) << c.what;
        EXPECT_EQ(x.physical(NII6584), c.p42) << c.what;
        // An empty message is found at position 0, so the cases without one accept whatever was
        // echoed.
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
        // The [NII]/Halpha ratio is formed whenever 6584 and Halpha stay usable.
        EXPECT_EQ(x.r[0](3) != -999.0, c.p42 == 1 && c.p41 == 1) << c.what;
    }
}

TEST(RedLines, WidthsAgainstHalpha) {
    // [NII] as wide as each other but 1.7 times Halpha: Halpha is rejected
    // and the widths are listed; with 6548 rejected, 6584 alone is judged.
    CallFixture x;
    x.line(NII6548, 10.0, 3.4);
    x.line(NII6584, 30.0, 3.4);
    x.line(Halpha, 90.0, 2.0);
    x.c.verbose = true;
    const std::string out = captured([](CallFixture& f) { red_lines(f.c); }, x);
    EXPECT_EQ(x.physical(Halpha), 0);
    EXPECT_EQ(x.c.fwhmdone, 1);
    EXPECT_NE(out.find("    ... [Halpha] FWHM Fail: WARNING \n    "), std::string::npos) << out;

    // Zero amplitude gives 6548 zero flux, so it drops out. The same 1.7 width ratio now rejects
    // 6584 and spares Halpha: with both [NII] lines agreeing, it was Halpha that lost.
    CallFixture y;
    y.line(NII6548, 0.0, 3.4);
    y.line(NII6584, 30.0, 3.4);
    y.line(Halpha, 90.0, 2.0);
    red_lines(y.c);
    EXPECT_EQ(y.physical(NII6548), 0);
    EXPECT_EQ(y.physical(NII6584), 0);
    EXPECT_EQ(y.physical(Halpha), 1);
    EXPECT_EQ(y.c.fwhmdone, 1);
}

TEST(BlueLines, DoubletRatioAndFallbackOnNii) {
    struct Case {
        double f4959;  // amplitude of [OIII] 4959 ([OIII] 5007 has 35)
        int group0ok;
        int p26, p28;
    };
    const Case cases[] = {
        {10.0, 1, 1, 1},           // 3.5 passes
        {35.0 / 3.51, 0, 0, 0},    // 3.51 fails both
        {35.0 / 3.51, 1, 0, 1},    // 5007 comes back on the [NII] widths
        {-999.0, 1, 0, 1},         // 4959 out of the fit range
        {-999.0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CallFixture x;
        x.line(OIII5007, 35.0, 2.0);
        x.line(OIII4959, 1.0, 2.0);
        x.line(NII6548, 10.0, 2.2);
        x.line(NII6584, 30.0, 2.2);
        // Only the flux entry changes and the amplitude stays 1, so the verdict has to come from
        // the fluxes: 35/10 passes although the amplitudes stand at 35 to 1. The value -999 is
        // stored unscaled because it marks a missing flux.
        for (int b = 1; b <= 3; ++b)
            x.set(OIII4959, b, 6, c.f4959 == -999.0 ? -999.0 : 2.0 * kSqrtTwoPi * c.f4959);
        x.c.group0ok = c.group0ok;
        bluelines(x.c);
        EXPECT_EQ(x.physical(OIII4959), c.p26) << c.f4959 << " " << c.group0ok;
        EXPECT_EQ(x.physical(OIII5007), c.p28) << c.f4959 << " " << c.group0ok;
    }
}

TEST(HbetaLine, FluxRatioWidthAndVelocity) {
    // Halpha's centre at the largest wavelength whose centroid velocity does
    // not exceed 300 km/s (Hbeta at rest), and at the next one above.
    auto diff = [](double lam) { return 299792.458 * (lam - 6562.8) / 6562.8; };
    // Rounding can put the first estimate on either side of the limit. The first loop steps down
    // until the velocity is within 300, the second climbs to the last double that still is, so lam
    // and its neighbour straddle the comparison exactly.
    double lam = 6562.8 * (1.0 + 300.0 / 299792.458);
    while (diff(lam) > 300.0) lam = std::nextafter(lam, 0.0);
    while (diff(std::nextafter(lam, 1e9)) <= 300.0) lam = std::nextafter(lam, 1e9);
    const double above = std::nextafter(lam, 1e9);
    ASSERT_LT(diff(above) - 300.0, 1e-9);
    struct Case {
        const char* what;
        double ha_over_hb;
        double hb_sigma;
        double halpha_lambda;  // 0: at rest
        int isuccess, p24;
        const char* message;
    };
    // The rejected velocity exceeds 300 by less than 1e-9, so the echo still prints 300.00000. The
    // width limits in the last message are 0.5 and 1.5 times Halpha's sigma of 2, that is 1 and 3,
    // and 3.1 falls outside.
    const Case cases[] = {
        {"good", 2.86, 2.0, 0.0, 1, 1, ""},
        {"velocity 300", 2.86, 2.0, lam, 1, 1, ""},
        {"velocity above 300", 2.86, 2.0, above, 0, 0, "    Hbeta vel.  FAIL      300.00000        0.00000"},
        {"ratio 1.5", 1.5, 2.0, 0.0, 0, 0, "    Hbeta ampl. FAIL        1.50000\n"},
        {"too wide", 2.86, 3.1, 0.0, 0, 0, "    ... Hbeta sigma FAIL        3.10000        1.00000        3.00000\n"},
    };
    for (const Case& c : cases) {
        CallFixture x;
        x.line(Halpha, 2.86 * 100.0, 2.0);
        x.line(Hbeta, 100.0, c.hb_sigma);
        // Setting the fluxes directly fixes their ratio at ha_over_hb whatever hb_sigma is, so the
        // wide case can fail on width alone.
        for (int b = 1; b <= 3; ++b) {
            x.set(Halpha, b, 6, 2.0 * c.ha_over_hb);
            x.set(Hbeta, b, 6, 2.0);
        }
        if (c.halpha_lambda > 0.0)
            for (int b = 1; b <= 3; ++b) x.set(Halpha, b, 1, c.halpha_lambda);
        x.c.isuccess = 1;
        x.c.fwhmdone = 1;
        x.c.verbose = true;
        testing::internal::CaptureStdout();
        hbetaline(x.c, 4);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(x.c.isuccess, c.isuccess) << c.what;
        EXPECT_EQ(x.physical(Hbeta), c.p24) << c.what;
        EXPECT_EQ(x.physical(Halpha), 1) << c.what;  // its width was judged with [NII]
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(x.c.siglow, 0.5);
        EXPECT_EQ(x.c.velupp, 300.0);
    }
    // Any other group only sets the tolerances.
    CallFixture y;
    y.line(Halpha, 100.0, 2.0);
    y.line(Hbeta, 100.0, 2.0);
    // Equal fluxes give a ratio of 1, below the 1.5 that fails for group 4, yet Hbeta keeps its
    // flag: group 2 is not judged here.
    hbetaline(y.c, 2);
    EXPECT_EQ(y.physical(Hbeta), 1);
    EXPECT_EQ(y.c.vellow, -300.0);
}

TEST(HydrogenLines, TheSeriesEndsAtAFailedLine) {
    struct Case {
        double sigma, cv;
        int halpha, group0ok;
        bool ends;
        int p16;
    };
    // The width limit is inclusive: 2.5 / 2 = 1.25 passes and 2.52 / 2 = 1.26 ends the series. The
    // centroid limit lies between 49 and 51 km/s from Hbeta.
    const Case cases[] = {
        {2.0, 0.0, 1, 1, false, 1},
        {2.0 * 1.25, 0.0, 1, 1, false, 1},
        {2.0 * 1.26, 0.0, 1, 1, true, 0},   // wider than 1.25 Hbeta
        {2.0, 49.0, 1, 1, false, 1},
        {2.0, 51.0, 1, 1, true, 0},
        {2.0, 0.0, 0, 1, true, 0},          // Halpha unusable with group 0 covered
        {2.0, 0.0, 0, 0, false, 1},
    };
    for (const Case& c : cases) {
        CallFixture x;
        x.line(Hbeta, 100.0, 2.0);
        x.line(Hgamma, 50.0, c.sigma, c.cv);
        // Halpha gets a flag but no fitted values, since the last two cases depend on the flag and
        // group0ok alone.
        x.physical(Halpha) = c.halpha;
        x.c.group0ok = c.group0ok;
        x.c.isuccess = 1;
        EXPECT_EQ(hydrogenl(x.c, 5), c.ends) << c.sigma << " " << c.cv;
        EXPECT_EQ(x.physical(Hgamma), c.p16) << c.sigma << " " << c.cv;
    }
}

TEST(SulfurRed, WidthsAndVelocitiesAgainstNii) {
    struct Case {
        double sigma, vel;
        int p;
    };
    for (const Case c : {Case{2.0, 0.0, 1}, Case{3.1, 0.0, 0}, Case{2.0, 199.0, 1}, Case{2.0, 201.0, 0}}) {
        CallFixture x;
        x.line(NII6548, 10.0, 2.0, 0.0, 0.0);
        x.line(NII6584, 30.0, 2.0, 0.0, 0.0);
        x.line(SII6731, 20.0, 2.0);
        // Only 6716 is altered, yet both [SII] lines must fall together. The shift goes into the
        // fitted velocity entry while the centre stays at rest, so a failure at 201 shows that
        // this entry is what gets compared.
        x.line(SII6716, 25.0, c.sigma, 0.0, c.vel);
        sulfurred(x.c, 2);
        EXPECT_EQ(x.physical(SII6716), c.p) << c.sigma << " " << c.vel;
        EXPECT_EQ(x.physical(SII6731), c.p) << c.sigma << " " << c.vel;
    }
}

TEST(WeakLines, CompanionsWidthsVelocitiesAndTheOiiiRatio) {
    struct Case {
        const char* what;
        double sigma, cv;
        int companion;  // physical of [OIII] 4959
        double amp;     // of [OIII] 4363 (the doublet has 35 + 100 / 2.98)
        int p17;
    };
    // The good ratio is 1 / (11.745 + 35), about 0.021; amplitudes ten times higher and a hundred
    // times lower both fail. A width of 1.5 against 2 is a ratio of 0.75, which is too narrow. The
    // checked flag must be set even when the line is rejected.
    const Case cases[] = {
        {"good", 2.0, 0.0, 1, 1.0, 1},
        {"companion rejected", 2.0, 0.0, 0, 1.0, 0},
        {"too narrow", 1.5, 0.0, 1, 1.0, 0},
        {"150 km/s off", 2.0, 149.0, 1, 1.0, 1},
        {"151 km/s off", 2.0, 151.0, 1, 1.0, 0},
        {"ratio too high", 2.0, 0.0, 1, 10.0, 0},
        {"ratio too low", 2.0, 0.0, 1, 0.01, 0},
    };
    for (const Case& c : cases) {
        CallFixture x;
        x.line(OIII4959, 35.0 / 2.98, 2.0);
        x.line(OIII5007, 35.0, 2.0);
        x.line(OIII4363, c.amp, c.sigma, c.cv);
        x.physical(OIII4959) = c.companion;
        x.c.isuccess = 1;
        o_te_4363(x.c);
        EXPECT_EQ(x.physical(OIII4363), c.p17) << c.what;
        EXPECT_EQ(x.c.isuccess, c.p17) << c.what;
        EXPECT_TRUE(x.c.o4363_checked);
    }
    // compare_fits sets the flag first; a companion flagged 0 rejects.
    CallFixture y;
    y.line(NII5755, 1.0, 2.0);
    y.line(NII6548, 10.0, 2.0);
    y.line(NII6584, 30.0, 2.0);
    y.physical(NII6584) = 0;
    // compare_fits is called directly here, so the tolerances it reads have to be set by hand.
    y.c.siglow = 0.8, y.c.sigupp = 1.2, y.c.vellow = -120, y.c.velupp = 120;
    compare_fits(y.c, {NII6548, NII6584}, NII5755);
    EXPECT_EQ(y.physical(NII5755), 0);
    EXPECT_EQ(y.c.isuccess, 0);
    // Both results are written afresh on each call: once the companion is usable again, the
    // earlier rejection is lifted. An empty companion list leaves nothing to fail against and
    // accepts the line.
    y.physical(NII6584) = 1;
    compare_fits(y.c, {NII6548, NII6584}, NII5755);
    EXPECT_EQ(y.physical(NII5755), 1);
    EXPECT_EQ(y.c.isuccess, 1);
    compare_fits(y.c, {}, NII5755);
    EXPECT_EQ(y.physical(NII5755), 1);
}

TEST(WeakLines, OiiiEchoTable) {
    CallFixture x;
    x.line(OIII4959, 35.0 / 2.98, 2.0);
    x.line(OIII5007, 35.0, 2.0);
    x.line(OIII4363, 1.0, 2.0);
    x.c.verbose = true;
    testing::internal::CaptureStdout();
    o_te_4363(x.c);
    const std::string out = testing::internal::GetCapturedStdout();
    // All widths are 2, so the amplitude ratio equals the flux ratio; its logarithm is about
    // -1.67. The 43.632 in the expected text is the fixture's 1 % error on the centre 4363.2.
    const double r = 1.0 / (35.0 / 2.98 + 35.0);
    const std::string head = "\n    ... Verifying [OIII] 4363 weak-line for Te\n    ... log Ratio: " +
                             ff::tF(std::log10(r), 15, 5) + "\n    ... ISuccess ==>  1     4363.20000       43.63200";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 12);
    EXPECT_NE(out.find("\n" + std::string(23, ' ') + "     4958.90000"), std::string::npos);
}

}  // namespace
}  // namespace vesk
