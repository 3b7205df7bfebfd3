/*
 * Runs ClippingMet on small synthetic spectra and checks which pixels it drops, when it takes the
 * clipping back and what it prints. Spec supplies a spectrum whose model equals the observation; a
 * test disturbs chosen pixels, and run() makes the call and returns the scalar results with the
 * captured text. A clipped pixel shows up as weight 0 in omw and mask 5 in omm. The last test
 * compares two ways by which clip_window_medians gets its results.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "numeric/clipping.h"

namespace vesk {
namespace {

// Inputs and outputs of one call, with pixels 2 apart from 4000. omw and omm receive the resulting
// weights and mask, so w and mask remain available as the reference for a call that must change
// nothing.
struct Spec {
    std::vector<double> lam, obs, w, model, mask, omw, omm;
    explicit Spec(int n) : lam(n), obs(n, 1.0), w(n, 1.0), model(n, 1.0), mask(n, 0.0), omw(n), omm(n) {
        for (int i = 0; i < n; ++i) lam[i] = 4000.0 + 2.0 * i;
    }
    struct Out {
        // Starting at -1 makes a result that was never written differ from the expected 0 or 1.
        int ntot = -1, isclipon = -1, keep = 1;
        std::string text;
    };
    Out run(int opt, double sig_clip, int verbose = 0) {
        Out o;
        testing::internal::CaptureStdout();
        ClippingMet(lam, obs, w, model, mask, omw, omm, sig_clip, o.ntot, opt, static_cast<int>(lam.size()), 1,
                    o.isclipon, o.keep, verbose);
        o.text = testing::internal::GetCapturedStdout();
        return o;
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ClippingMet, TwentyAndThirtyPercentRules) {
    struct Case {
        int n, clipped;
        bool warn20, warn30, undone;
    };
    // Both percentage limits are strict: 20 of 100 gives no warning and 21 does; 30 is still
    // accepted and 31 is undone. In the short spectra 11 of 60 is just 18%, so no percentage
    // warning appears, but 49 pixels remain where 50 are needed.
    const Case cases[] = {
        {100, 20, false, false, false}, {100, 21, true, false, false}, {100, 30, true, false, false},
        {100, 31, true, true, true},    {60, 10, false, false, false},  // 50 left: enough
        {60, 11, false, false, true},   // 49 left
    };
    for (const Case& cs : cases) {
        Spec s(cs.n);
        // Pixel 3 is also among those clipped below, so its mask must change from 2 to 5, or be 2
        // again when the clipping is undone.
        s.mask[3] = 2.0;
        // A residual of 10 at weight 1 exceeds the limit 5. The largest index is 3 * 30 = 90,
        // inside the 100 pixels.
        for (int i = 0; i < cs.clipped; ++i) s.model[3 * i] = 11.0;
        auto o = s.run(1, 5.0);
        const std::string label = std::to_string(cs.n) + "/" + std::to_string(cs.clipped);
        EXPECT_EQ(has(o.text, "[ClippingMet] WARNING! clipping  >  20% of spectrum"), cs.warn20) << label;
        EXPECT_EQ(has(o.text, "[ClippingMet] WARNING! clipping  >  30% of spectrum"), cs.warn30) << label;
        EXPECT_EQ(o.isclipon, cs.undone ? 1 : 0) << label;
        if (cs.undone) {
            EXPECT_EQ(o.ntot, 0) << label;
            EXPECT_EQ(s.omw, s.w) << label;
            EXPECT_EQ(s.omm, s.mask) << label;
        } else {
            EXPECT_EQ(o.ntot, cs.clipped) << label;
            int fives = 0;
            for (std::size_t i = 0; i < s.omm.size(); ++i)
                if (s.omm[i] == 5.0) {
                    ++fives;
                    EXPECT_EQ(s.omw[i], 0.0);
                }
            EXPECT_EQ(fives, cs.clipped) << label;
        }
        if (cs.warn20) {
            EXPECT_TRUE(has(o.text, "    [ClippingMet] WARNING! Ntotclip ==> " + std::to_string(cs.clipped) + "\n"));
        }
    }
    Spec s(60);
    for (int i = 0; i < 11; ++i) s.model[i] = 11.0;
    auto o = s.run(1, 5.0);
    EXPECT_TRUE(has(o.text, "    [ClippingMet] WARNING! Clipping too many points\n    [ClippingMet] WARNING! # points ==> 49\n"));
}

TEST(ClippingMet, UnknownMethodClipsNothing) {
    Spec s(80);
    s.model[5] = 100.0;
    // Method 7 matches no rule, so even a residual of 99 against a limit of 1 stays.
    auto o = s.run(7, 1.0, 1);
    EXPECT_EQ(o.ntot, 0);
    EXPECT_EQ(o.isclipon, 0);
    EXPECT_EQ(s.omw, s.w);
    EXPECT_EQ(o.text, "\n    [ClippingMet]\n    ... clip_opt : 7\n    [ClippingMet]\n");

    Spec few(80);
    // The minimum number of points is checked even if no pixel was clipped: 40 zero weights out of
    // 80 leave 40, below 50, which sets isclipon.
    for (int i = 0; i < 40; ++i) few.w[i] = 0.0;
    o = few.run(7, 1.0);
    EXPECT_EQ(o.isclipon, 1);
    EXPECT_TRUE(has(o.text, "# points ==> 40"));
}

TEST(ClippingMet, ModelEqualToObservationClipsNothing) {
    for (int opt = 1; opt <= 4; ++opt) {
        Spec s(120);
        // The flux varies from 1.00 to 1.06 while the residual stays 0, so a method reacting to
        // the flux itself would be caught even at limit 0.
        for (std::size_t i = 0; i < s.obs.size(); ++i) s.obs[i] = s.model[i] = 1.0 + 0.01 * static_cast<double>(i % 7);
        auto o = s.run(opt, 0.0);
        EXPECT_EQ(o.ntot, 0) << opt;
        EXPECT_EQ(o.isclipon, 0) << opt;
    }
}

TEST(ClippingMet, DispersionMethodsAndEcho) {
    // |m - o| is 1 at 95 pixels and 11 at 5: mean 1.5, standard deviation
    // sqrt(475 / 99) = 2.19; weights 0.5 halve both in method 2.
    struct Case {
        int opt;
        double sig_clip;
        int clipped;
    };
    // Method 1 compares the weighted residual, 11 * 0.5 = 5.5, which lies between the limits 5 and
    // 6. For method 3, 2 * 2.19 = 4.38 is below 11 and 6 * 2.19 = 13.1 is above it; method 2 has
    // the same ratios with both sides halved.
    const Case cases[] = {{2, 2.0, 5}, {2, 6.0, 0}, {3, 2.0, 5}, {3, 6.0, 0}, {1, 5.0, 5}, {1, 6.0, 0}};
    for (const Case& cs : cases) {
        Spec s(100);
        for (int i = 0; i < 100; ++i) {
            s.w[i] = 0.5;
            s.model[i] = s.obs[i] + (i % 20 == 0 ? 11.0 : 1.0);
        }
        auto o = s.run(cs.opt, cs.sig_clip, 1);
        EXPECT_EQ(o.ntot, cs.clipped) << cs.opt << " " << cs.sig_clip;
        if (cs.opt != 1) {
            EXPECT_TRUE(has(o.text, "    ... faux_sig : " + std::string(cs.opt == 2 ? "1.0952" : "2.1904") + "\n"))
                << o.text;
            EXPECT_TRUE(has(o.text, "    ... llow_lim : 4000.0000\n    ... lupp_lim : 4198.0000\n"));
        }
    }
}

TEST(ClippingMet, RunningMedianFindsASpike) {
    Spec s(300);
    for (int i = 0; i < 300; ++i) {
        s.obs[i] = 2.0 + 0.001 * i;
        // The wiggle runs from -0.02 to 0.02. The model is built before the spike is added, so the
        // spike exists in the observation alone.
        s.model[i] = s.obs[i] + 0.01 * ((i * 7) % 5 - 2);
    }
    s.obs[150] += 1.0;
    // One pixel without weight separates the two counts in the echo: 299 points before clipping
    // and 298 after it.
    s.w[10] = 0.0;
    auto o = s.run(4, 0.5, 1);
    EXPECT_EQ(o.ntot, 1);
    EXPECT_EQ(s.omm[150], 5.0);
    EXPECT_EQ(s.omw[150], 0.0);
    EXPECT_TRUE(has(o.text, "    ... Ntotclip : 1\n    ... O points : 298\n    ... N points : 299\n"));
}

// The selection over each window gives exactly what the statistics give when
// asked once per pixel, whatever the floor, the ties, the window position.
TEST(ClippingMet, WindowMediansEqualTheLiteralMethod) {
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 gen(2024);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 5 + trial % 50;
        std::vector<double> lam(n), r(n);
        double x = 3000.0;
        for (int i = 0; i < n; ++i) {
            // Positive steps keep the wavelengths increasing. Every third trial uses short steps,
            // which puts more pixels into a window.
            x += std::uniform_real_distribution<double>(0.2, trial % 3 == 0 ? 2.0 : 9.0)(gen);
            lam[i] = x;
            // Multiples of 0.5 from -2 to 2 give many ties and are exact in binary.
            r[i] = static_cast<double>(std::uniform_int_distribution<int>(-4, 4)(gen)) * 0.5;
        }
        // A floor of -1 coincides with a possible residual, which tests equality; the other trials
        // range from -0.6 to -1.8.
        const double floor = trial % 4 == 0 ? -1.0 : -3.0 * (0.2 + 0.1 * (trial % 5));
        // The limits cut off up to two pixels at the start and one at the end. With the smallest n
        // of 5, lmin is at most lam[2] and lmax at least lam[3], so the range is never empty.
        const double lmin = lam[trial % 3], lmax = lam[n - 1 - trial % 2];
        std::vector<double> fast(n), literal(n);
        int keep_fast = 0, keep_literal = 0;
        clip_window_medians(lam, r, lmin, lmax, floor, fast, 1, keep_fast, false);
        clip_window_medians(lam, r, lmin, lmax, floor, literal, 1, keep_literal, true);
        // Exact equality is intended, not a tolerance: both ways must give the same doubles.
        ASSERT_EQ(fast, literal) << "trial " << trial;
        EXPECT_EQ(keep_fast, keep_literal);
    }
}

}  // namespace
}  // namespace vesk
