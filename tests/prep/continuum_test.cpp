/*
 * Tests the continuum fit of a spectrum, first as a whole on a synthetic galaxy whose true
 * continuum is known, then in a table of edge cases that also calls single steps directly. Those
 * steps scale the fluxes, derive a pseudo-colour, select line slots, size the regions to bridge,
 * clip chunks and estimate errors in windows. Spectra built by small helpers go through one
 * wrapper, which supplies marked output arrays so that an early return can be told from a finished
 * fit. The noise has a fixed seed, so repeated runs meet the same data.
 */
#include "prep/continuum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vesk {
namespace {

using V = std::vector<double>;

// The height is 1 at the centre, not the area, so a factor in front is the peak height of the
// line.
double gauss(double l, double centre, double sigma) { return std::exp(-0.5 * std::pow((l - centre) / sigma, 2)); }

// Standard normal deviates from a fixed seed (Box-Muller on the 64-bit
// Mersenne Twister, the same on every platform).
class Normal {
public:
    explicit Normal(std::uint64_t seed) : gen_(seed) {}
    double operator()() {
        // The top 53 bits plus a half, scaled by 2^-53, stay above 0, which keeps the logarithm
        // finite.
        auto u = [&] { return (static_cast<double>(gen_() >> 11) + 0.5) * 0x1.0p-53; };
        return std::sqrt(-2.0 * std::log(u())) * std::cos(2.0 * M_PI * u());
    }

private:
    std::mt19937_64 gen_;
};

struct Result {
    V cont, err, flags;
};

// Errors and flags start at values the call may not leave behind unless it
// returns early.
Result run(const V& lam, const V& flux, const V& mask, double resolution, int n_chunks, int emission,
           int iskeepon = 1) {
    Result r{V(lam.size(), -7.0), V(lam.size(), -7.0), V(lam.size(), 0.0)};
    Continuum_G(lam, flux, mask, r.cont, r.err, r.flags, resolution, static_cast<int>(lam.size()), n_chunks,
                emission, iskeepon, 0);
    return r;
}

V grid(double first, double last, double step = 1.0) {
    V g;
    // Each point is computed from its index, so rounding errors do not add up along the grid.
    for (int i = 0; first + i * step <= last; ++i) g.push_back(first + i * step);
    return g;
}

V values(const V& lam, const std::function<double(double)>& f) {
    V v;
    for (double l : lam) v.push_back(f(l));
    return v;
}

// Reads the first pixel at or above the wavelength. lam must ascend and reach that wavelength, or
// the index runs past the end.
double at(const V& lam, const V& v, double wavelength) {
    const auto it = std::lower_bound(lam.begin(), lam.end(), wavelength);
    return v[static_cast<std::size_t>(it - lam.begin())];
}

bool all_finite(const V& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// A galaxy spectrum on a 1 Å grid from 3000 to 9000 Å: a smooth continuum,
// emission lines of Hbeta, [O III] and Halpha, absorption of Ca II H and K
// and Na D, noise of known sigma.
TEST(Continuum_G, FollowsTheContinuumOfAGalaxy) {
    const double sigma = 0.02;
    V lam, cont, flux;
    Normal noise(20240607);
    for (double l = 3000.0; l <= 9000.0; l += 1.0) {
        const double c = 1.0 + 0.4 * std::tanh((l - 4500.0) / 1500.0) - 0.1 * std::pow((l - 6000.0) / 3000.0, 2);
        double f = c;
        f += c * (4.0 * gauss(l, 4861.32, 1.5) + 2.0 * gauss(l, 4958.91, 1.5) + 6.0 * gauss(l, 5006.84, 1.5) +
                  12.0 * gauss(l, 6562.80, 1.5));
        f -= c * (0.25 * gauss(l, 3933.66, 2.0) + 0.25 * gauss(l, 3968.47, 2.0) + 0.3 * gauss(l, 5889.95, 2.0) +
                  0.3 * gauss(l, 5895.92, 2.0));
        lam.push_back(l);
        cont.push_back(c);
        flux.push_back(f + sigma * noise());
    }
    const int n_chunks = 50;
    // A chunk is 6000 / 50 = 120 Å wide, so a continuum is expected only strictly between 3120 and
    // 8880 Å; the pixels outside are set to 0.
    const double d = 6000.0 / n_chunks;
    const Result r = run(lam, flux, V(lam.size(), 0.0), 3.0, n_chunks, 1);

    V interior_err;
    for (std::size_t i = 0; i < lam.size(); ++i) {
        if (lam[i] <= 3000.0 + d || lam[i] >= 9000.0 - d) {
            EXPECT_EQ(r.cont[i], 0.0) << lam[i];
            EXPECT_EQ(r.err[i], 0.0) << lam[i];
            continue;
        }
        // Halpha rises to about 13 times the continuum, so agreement within 2 percent requires the
        // lines to be bridged rather than followed.
        EXPECT_NEAR(r.cont[i], cont[i], 0.02 * cont[i]) << lam[i];
        interior_err.push_back(r.err[i]);
    }
    for (double centre : {3933.66, 3968.47, 4861.32, 4958.91, 5006.84, 5889.95, 5895.92, 6562.80}) {
        // The grid starts at 3000 Å in steps of 1 Å, so the rounded offset is the pixel index:
        // 4861.32 gives 1861.
        const auto i = static_cast<std::size_t>(std::lround(centre - 3000.0));
        EXPECT_EQ(r.flags[i], 1.0) << centre;
        EXPECT_NEAR(r.cont[i], cont[i], 0.02 * cont[i]) << centre;
    }
    // The median is compared, so a few odd windows do not decide the test; it has to lie between
    // 0.017 and 0.023.
    std::nth_element(interior_err.begin(), interior_err.begin() + interior_err.size() / 2, interior_err.end());
    EXPECT_NEAR(interior_err[interior_err.size() / 2], sigma, 0.15 * sigma);
}

TEST(Continuum_G, EdgeCases) {
    using namespace continuum;
    // Each case carries its own check, and its text is put in the trace, so a failure inside a
    // closure names the case.
    const struct {
        const char* what;
        std::function<void()> check;
    } cases[] = {
        {"usable pixels at one wavelength: the unscaled fluxes, nothing else",
         [] {
             const V lam = grid(5000, 5009);
             V flux(lam.size(), 0.0), mask(lam.size(), 1.0);
             // A single positive flux leaves one usable pixel, too little for a fit.
             flux[2] = 2.0;
             const Result one = run(lam, flux, V(lam.size(), 0.0), 3.0, 50, 1);
             EXPECT_EQ(one.cont, flux);
             // The marks are still in place, which shows that the call returned before writing
             // errors.
             EXPECT_EQ(one.err, V(lam.size(), -7.0));
             EXPECT_EQ(one.flags, V(lam.size(), 0.0));
             // Here the mask, not the flux, leaves one usable pixel.
             mask[4] = 0.0;
             const V level(lam.size(), 3.0);
             EXPECT_EQ(run(lam, level, mask, 3.0, 50, 1).cont, level);
             // No chunk at all returns the same way.
             EXPECT_EQ(run(lam, level, V(lam.size(), 0.0), 3.0, 0, 1).cont, level);
         }},
        {"scale from the mean flux, and the floor",
         [] {
             const V lam{1, 2, 3, 4, 5};
             // The scale is a power of ten taken from the size of the mean: 1234.5 gives 1e4 and a
             // scaled flux of 0.12345. A mean of 9999.996 already counts as 10000 and gives 1e5,
             // while 9999.94 stays at 1e4. A zero mean gives 1. Pixels on the ends of the range,
             // negative fluxes and scaled values up to and including 1e-6 become 0.
             const struct {
                 V flux;
                 double scale;
                 V scaled;
             } scales[] = {
                 {V(5, 1234.5), 1e4, {0, 0.12345, 0.12345, 0.12345, 0}},
                 {V(5, -1234.5), 1e4, V(5, 0.0)},
                 {V(5, 9999.996), 1e5, {0, 0.09999996, 0.09999996, 0.09999996, 0}},
                 {V(5, 9999.94), 1e4, {0, 0.999994, 0.999994, 0.999994, 0}},
                 {{0, 2, -2, 0, 0}, 1.0, {0, 2, 0, 0, 0}},
                 {{0.5, 1e-6, 1.000001e-6, 0.9, 0.5}, 1.0, {0, 0, 1.000001e-6, 0.9, 0}},
             };
             for (const auto& c : scales) {
                 V scaled(5, -1.0);
                 EXPECT_EQ(scale_fluxes(lam, c.flux, scaled, 5, 1.0, 5.0), c.scale);
                 for (int i = 0; i < 5; ++i) EXPECT_NEAR(scaled[i], c.scaled[i], 1e-15) << i;
             }
         }},
        {"pseudo-colour of 7 pixels: pixel 3 in both halves",
         [] {
             const V lam = grid(4000, 4006), c{1, 1, 4, 2, 2, 2, 2};
             // The middle pixel, with value 4, counts on both sides: (1 + 1 + 4) / 3 = 2 over (4 +
             // 2 + 2 + 2 + 2) / 5 = 2.4, about 0.83.
             EXPECT_DOUBLE_EQ(pseudo_colour(lam, c, 7), (6.0 / 3) / (12.0 / 5));
             EXPECT_EQ(pseudo_colour(grid(9000, 9006), c, 7), -999.0);  // 9000 Å is outside
             // The first half holds no positive pixel, so it has no mean and the ratio is not a
             // number.
             EXPECT_TRUE(std::isnan(pseudo_colour(lam, V{0, 0, 0, 0, 2, 2, 2}, 7)));
         }},
        {"line table: P exactly 1.2 and just above",
         [] {
             // A centre of 0 marks an empty slot; slots are numbered from 1.
             auto filled = [](const Vec1<LineSlot>& t) {
                 std::vector<int> slots;
                 for (int k = 1; k <= kSlots; ++k)
                     if (t(k).c != 0.0) slots.push_back(k);
                 return slots;
             };
             const std::vector<int> common{31, 32, 33, 34, 35, 36, 37, 38, 39};
             std::vector<int> blue{1, 2, 3, 4, 6, 7, 8, 12, 13, 14, 18, 19, 25};
             // The common slots go last because the filled slots are listed in ascending order.
             blue.insert(blue.end(), common.begin(), common.end());
             EXPECT_EQ(filled(line_table(0, 1.2)), common);
             // The smallest step above 1.2 adds the 13 blue slots, so the limit itself does not
             // count as blue. The values -999 and not-a-number fall on the same side as 1.2, so a
             // failed colour leaves the common slots only.
             EXPECT_EQ(filled(line_table(0, std::nextafter(1.2, 2.0))), blue);
             EXPECT_EQ(filled(line_table(0, -999.0)), common);
             EXPECT_EQ(filled(line_table(0, std::nan(""))), common);
             EXPECT_EQ(filled(line_table(1, 5.0)).size(), 63u);
             EXPECT_TRUE(filled(line_table(2, 5.0)).empty());
             EXPECT_EQ(line_table(0, 2.0)(6), (LineSlot{4101.735, 4015, 4055, 4162, 4272}));
             EXPECT_EQ(line_table(1, 2.0)(59).l1, 5768.0);
             EXPECT_EQ(line_table(1, 2.0)(60).l1, 5768.85);
         }},
        {"half-widths without emission: 6 R with a floor",
         [] {
             double hb = 0, hr = 0;
             // 6 * 5 = 30 exceeds the floor of 25 Å for this slot. A negative or not-a-number
             // resolution falls back to the floor, which is 15 Å for slot 6.
             half_widths(0, 31, 5.0, hb, hr);
             EXPECT_EQ(hb, 30.0);
             half_widths(0, 31, -1.0, hb, hr);
             EXPECT_EQ(hr, 25.0);
             half_widths(0, 6, 1.0, hb, hr);
             EXPECT_EQ(hb, 15.0);
             half_widths(0, 31, std::nan(""), hb, hr);
             EXPECT_EQ(hb, 25.0);
             // With emission the widths come from other rules, and the two sides may differ.
             half_widths(1, 39, 2.0, hb, hr);
             EXPECT_EQ(hb, 42.5);
             EXPECT_EQ(hr, 120.0);
             half_widths(1, 48, -2.0, hb, hr);
             EXPECT_EQ(hb, 12.0);
         }},
        {"a blue spectrum without emission bridges the blue slots",
         [] {
             const V lam = grid(3000, 9000, 2.0);
             // This spectrum falls from 2.33 to 1 along the grid, the other rises from 0.67 to 2,
             // so only this one has a colour above 1.2.
             const V blue = values(lam, [](double l) { return 3.0 - l / 4500.0; });
             const V red = values(lam, [](double l) { return l / 4500.0; });
             const Result b = run(lam, blue, V(lam.size(), 0.0), 1.0, 50, 0);
             const Result r = run(lam, red, V(lam.size(), 0.0), 1.0, 50, 0);
             // The slot is centred on 4101.735 Å, and 15 Å more is 4116.735, which lies between
             // the pixels at 4116 and 4118.
             EXPECT_EQ(at(lam, b.flags, 4102), 1.0);
             EXPECT_EQ(at(lam, b.flags, 4116), 1.0);  // 15 Å floor of that slot
             EXPECT_EQ(at(lam, b.flags, 4118), 0.0);
             EXPECT_EQ(at(lam, r.flags, 4102), 0.0);
             for (const Result* x : {&b, &r}) {
                 EXPECT_EQ(at(lam, x->flags, 5200), 1.0);  // 25 Å around 5176 Å
                 EXPECT_EQ(at(lam, x->flags, 5204), 0.0);
             }
         }},
        {"a slot centre on the end of the usable range is ignored",
         [] {
             // Pixel 10 is at 4861.32 Å plus the shift. Without a shift it is the first usable
             // pixel, so the centre falls exactly on the end of the range. With -0.01 the usable
             // range starts one pixel earlier, the centre is inside and the region is flagged.
             for (double shift : {0.0, -0.01}) {
                 V lam;
                 for (int i = 1; i <= 300; ++i) lam.push_back(4861.32 + shift + (i - 11));
                 V flux(lam.size(), 1.0);
                 std::fill(flux.begin(), flux.begin() + (shift == 0.0 ? 10 : 9), 0.0);
                 const Result r = run(lam, flux, V(lam.size(), 0.0), 1.0, 50, 1);
                 EXPECT_EQ(r.flags[10], shift == 0.0 ? 0.0 : 1.0) << shift;
             }
         }},
        {"slot 12: both windows alike, the region still bridged",
         [] {
             const V lam = grid(3600, 4300);
             const V flux = values(lam, [](double l) { return 1.0 + 5.0 * gauss(l, 3869.06, 1.5); });
             // The line peaks at 6 over a continuum of 1, and the bridge must bring it back to
             // within 0.01 of 1. The finiteness tests catch a division by a zero distance between
             // the two windows.
             const Result r = run(lam, flux, V(lam.size(), 0.0), 2.0, 10, 1);
             EXPECT_TRUE(all_finite(r.cont));
             EXPECT_TRUE(all_finite(r.err));
             EXPECT_EQ(at(lam, r.flags, 3869), 1.0);
             EXPECT_NEAR(at(lam, r.cont, 3869), 1.0, 0.01);
         }},
        {"emission flag 2: no region",
         [] {
             const V lam = grid(4700, 5100);
             const V flux = values(lam, [](double l) { return 1.0 + 5.0 * gauss(l, 4861.32, 1.5); });
             EXPECT_EQ(run(lam, flux, V(lam.size(), 0.0), 3.0, 10, 2).flags, V(lam.size(), 0.0));
             // The same spectrum with flag 1 does get a region, so it is the flag, not the data,
             // that suppresses it above.
             EXPECT_EQ(at(lam, run(lam, flux, V(lam.size(), 0.0), 3.0, 10, 1).flags, 4861), 1.0);
         }},
        {"one or two chunks: every pixel lies within a chunk of an end",
         [] {
             const V lam = grid(4700, 5100);
             const V flux = values(lam, [](double l) { return 1.0 + l / 5000.0; });
             // Two chunks of 200 Å meet at 4900 Å, and a pixel exactly one chunk from an end still
             // counts as edge. Three chunks leave about 4833 to 4967 Å to fit.
             for (int n_chunks : {1, 2}) {
                 const Result r = run(lam, flux, V(lam.size(), 0.0), 3.0, n_chunks, 1);
                 EXPECT_EQ(r.cont, V(lam.size(), 0.0));
                 EXPECT_EQ(r.err, V(lam.size(), 0.0));
             }
             const Result three = run(lam, flux, V(lam.size(), 0.0), 3.0, 3, 1);
             EXPECT_NEAR(at(lam, three.cont, 4900), at(lam, flux, 4900), 0.02);
         }},
        {"a chunk of equal values keeps level 0",
         [] {
             const V lam = grid(1, 9);
             // The chunks are 1 .. 5 and 5 .. 9 and share pixel 5. The first holds equal values
             // and is left alone. The second holds 2, 1, 5, 9, 3 with median 3, which becomes its
             // level and replaces its pixels, the shared one included.
             V c{2, 2, 2, 2, 2, 1, 5, 9, 3};
             Vec1<double> levels;
             clip_chunks(lam, c, V(9, 0.0), 9, 1.0, 4.0, 2, levels);
             EXPECT_EQ(levels, (Vec1<double>{0.0, 3.0}));
             EXPECT_EQ(c, (V{2, 2, 2, 2, 3, 3, 3, 3, 3}));
             // One unmasked pixel: no level, no change.
             V d{7, 1, 2, 9, 4, 6};
             // Two pixels are unmasked, but the one at 6 lies beyond the chunk 1 .. 5, so only one
             // counts.
             V mask{1, 1, 0, 1, 1, 0};
             clip_chunks(grid(1, 6), d, mask, 6, 1.0, 4.0, 1, levels);
             EXPECT_EQ(levels, (Vec1<double>{0.0}));
             EXPECT_EQ(d, (V{7, 1, 2, 9, 4, 6}));
         }},
        {"error windows: one pixel gives -999, a shared pixel the later window",
         [] {
             const V lam = grid(1, 9), flat{0, 2, 0, 2, 6, 1, 1, 5, 3};
             V s(9, -1.0);
             // Each chunk of 3 is split into two windows of 1.5. Pixels 4 and 5, with values 2 and
             // 6, give a sample deviation of sqrt(8), and pixels 6 and 7, both 1, give 0. Pixel 7
             // also opens the next window with 1 and 5, so it ends at sqrt(8).
             error_windows(lam, flat, s, 9, 1.0, 3.0, 3);
             const double r2 = std::sqrt(2.0), r8 = std::sqrt(8.0);
             const V want{r2, r2, r2, r8, r8, 0, r8, r8, -999};
             for (int i = 0; i < 9; ++i) EXPECT_NEAR(s[i], want[i], 1e-14) << i;
         }},
        {"error outliers: 40 times the mean replaced, 20 times kept",
         [] {
             V s(79, 1.0);
             s.push_back(79.0);  // 40 times the mean 1.975
             // Zero and -999 mark pixels without an error; they stay out of the mean, (79 + 79) /
             // 80 = 1.975, and are not replaced.
             s.insert(s.end(), {0.0, -999.0});
             clip_error_outliers(s, static_cast<int>(s.size()));
             EXPECT_DOUBLE_EQ(s[79], 1.975);
             EXPECT_EQ(s[0], 1.0);
             EXPECT_EQ(s[80], 0.0);
             EXPECT_EQ(s[81], -999.0);
             V k(39, 1.0);
             k.push_back(39.0);  // 20 times the mean 1.95
             const V kept = k;
             clip_error_outliers(k, 40);
             EXPECT_EQ(k, kept);
             V low(99, 1.0);
             low.push_back(0.01);  // below a thirtieth of the mean
             clip_error_outliers(low, 100);
             // The mean includes the outlier itself: (99 + 0.01) / 100 = 0.9901.
             EXPECT_DOUBLE_EQ(low[99], 0.9901);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

}  // namespace
}  // namespace vesk
