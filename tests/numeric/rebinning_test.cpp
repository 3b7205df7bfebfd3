/*
 * Checks ReBin1_Spec, which carries a spectrum from one wavelength grid to another through the
 * running sum of its bins, and PixelRebin, which gives the same values for chosen pixels. Known
 * curves and conservation tests come first, then refusals and printed text. rebin_by_definition
 * restates the linear method in steps, and ReBin1_Spec must match it bit for bit; PixelRebin is in
 * turn held to ReBin1_Spec in the same way. PixelRebin has an order of calls: an input grid must
 * be accepted, by set_input or by set_base and shift, before values gives anything.
 */
#include "numeric/rebinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "numeric/interpolation.h"
#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// Each point is computed from its index, so rounding does not build up along the grid.
V grid(double from, double step, int n) {
    V g(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = from + step * i;
    return g;
}

// The output starts at -5.0, a value that marks elements left unwritten. The defaults are flux
// density (per_bins 1) and the linear method 1.
V rebin(const V& lam, const V& flux, const V& out_lam, int per_bins = 1, int method = 1, int* keep_out = nullptr) {
    V out(out_lam.size(), -5.0);
    int keep = 1;
    ReBin1_Spec(lam, flux, out_lam, out, per_bins, method, "NONE", keep);
    if (keep_out) *keep_out = keep;
    return out;
}

TEST(ReBin1Spec, OntoItsOwnGridDropsTheLastTwoPoints) {
    const V lam{1, 2, 3, 4, 5}, flux{1, 2, 3, 4, 5};
    // The last bin with content is at 5, and the cut-off is the point before it, 4; output points
    // at or above the cut-off are 0.0, which removes both 4 and 5.
    EXPECT_EQ(rebin(lam, flux, lam), (V{1, 2, 3, 0, 0}));
    // Method 7 has no interpolation of its own and must behave as method 1.
    EXPECT_EQ(rebin(lam, flux, lam, 1, 7), rebin(lam, flux, lam, 1, 1));
    // Two points in and out are enough.
    int keep = 1;
    rebin(V{1, 2}, V{3, 4}, V{1, 2}, 1, 1, &keep);
    EXPECT_EQ(keep, 1);
}

TEST(ReBin1Spec, CutsOutsideTheInputAndAfterTheLastNonZeroValue) {
    const V lam = grid(100, 1, 21);
    V flux(21, 2.0);
    for (int i = 15; i < 21; ++i) flux[static_cast<std::size_t>(i)] = 0.0;  // zero from 115 on
    const V out_lam = grid(90.5, 1, 40);  // reaches both sides of the input
    const V out = rebin(lam, flux, out_lam);
    for (std::size_t j = 0; j < out.size(); ++j) {
        const double x = out_lam[j];
        // The last nonzero value is at 114. The output points 100.5 and 113.5 border the cuts and
        // are not compared.
        if (x < 100 || x >= 114) {
            EXPECT_EQ(out[j], 0.0) << x;
        } else if (x > 100.5 && x < 113) {
            EXPECT_NEAR(out[j], 2.0, 1e-12) << x;
        }
    }
    // Every value 0.0: every output point is cut (no overflow of the cut-off).
    EXPECT_EQ(rebin(lam, V(21, 0.0), out_lam), V(out_lam.size(), 0.0));
}

TEST(ReBin1Spec, SumsWithoutFluxDensity) {
    const V lam = grid(1000, 1, 60);
    V flux(60);
    for (int i = 0; i < 60; ++i) flux[static_cast<std::size_t>(i)] = 1.0 + 0.01 * i;
    const V out_lam = grid(1010, 2, 15);
    const V sums = rebin(lam, flux, out_lam, 0);
    const V dens = rebin(lam, flux, out_lam, 1);
    for (std::size_t j = 0; j < out_lam.size(); ++j) {
        const double at = 1.0 + 0.01 * (out_lam[j] - 1000);
        // The input bins are 1 wide, the output bins 2, so a sum is twice the density. At 1010 the
        // bin takes half of 1009, all of 1010 and half of 1011: 0.545 + 1.10 + 0.555 = 2.2,
        // against a density of 1.1.
        EXPECT_NEAR(dens[j], at, 1e-9) << j;
        EXPECT_NEAR(sums[j], 2.0 * at, 1e-9) << j;
    }
}

TEST(ReBin1Spec, EveryMethodConservesASmoothSpectrum) {
    // Input bins of 1 A centred on the points, output bins of 2.5 A.
    const V lam = grid(4000, 1, 1001);
    auto f = [](double t) { return 1.0 + 0.5 * std::sin(t / 50.0); };
    V flux(lam.size());
    for (std::size_t i = 0; i < lam.size(); ++i) flux[i] = f(lam[i]);
    // The output runs from 4100.25 to 4900.25, well inside the input, so neither the ends nor the
    // cut-off affect this test.
    const V out_lam = grid(4100.25, 2.5, 321);
    // Linear interpolation of the running sum treats each input bin as
    // holding its point value: the output is the mean of that step curve.
    auto step_integral = [&](double a, double b) {
        double s = 0.0;
        // Adds up the overlap of [a, b] with each input bin; for bins that do not meet it the
        // difference is negative, and max turns it into 0.
        for (std::size_t i = 0; i < lam.size(); ++i)
            s += flux[i] * std::max(0.0, std::min(b, lam[i] + 0.5) - std::max(a, lam[i] - 0.5));
        return s;
    };
    for (int method : {0, 1, 2, 3, 4}) {
        int keep = 1;
        const V out = rebin(lam, flux, out_lam, 1, method, &keep);
        EXPECT_EQ(keep, 1);
        for (std::size_t j = 0; j < out.size(); ++j) {
            const double a = out_lam[j] - 1.25, b = out_lam[j] + 1.25;
            // Methods 0 to 2 must match the step curve almost to rounding, 3 and 4 the mean of the
            // true curve, found from its antiderivative, within 2e-5.
            if (method <= 2) {
                ASSERT_NEAR(out[j], step_integral(a, b) / 2.5, 1e-10) << "method " << method << " at " << out_lam[j];
            } else {
                // A smooth interpolant of the running sum (a midpoint-rule
                // integral at the edges) follows the curve itself.
                const double mean = 1.0 + 0.5 * 50.0 * (std::cos(a / 50.0) - std::cos(b / 50.0)) / 2.5;
                ASSERT_NEAR(out[j], mean, 2e-5) << "method " << method << " at " << out_lam[j];
            }
        }
    }
}

TEST(ReBin1Spec, FailuresLeaveTheOutputAndReachTheLog) {
    testkit::TempDir dir;
    const std::string log = dir.file("spec.LOG");
    // nout is separate from out_lam because one case needs an output of the wrong length. The last
    // two grids are refused for not increasing; uneven grids that do increase are accepted in
    // other tests.
    struct Case { V lam, flux, out_lam; std::size_t nout; std::string message, extra; } cases[] = {
        {{1, 2, 3}, {1, 2}, {1, 2}, 2, "[ReBin1_Spec] N_fluxes !== N_lambda @@",
         "    [ReBin1_Spec]         2 !==          3\n"},
        {{1, 2, 3}, {1, 2, 3}, {1, 2}, 3, "[ReBin1_Spec] Nrfluxes !== Nrlambda @@", ""},
        {{1}, {1}, {1, 2}, 2, "[ReBin1_Spec] not sufficient points @@", ""},
        {{1, 2, 3}, {1, 2, 3}, {1}, 1, "[ReBin1_Spec] not sufficient points @@", ""},
        {{1, 2, 2, 3}, {1, 2, 3, 4}, {1, 2}, 2, "[ReBin1_Spec] λ->Is not equally spaced", ""},
        {{1, 3, 2, 4}, {1, 2, 3, 4}, {1, 2}, 2, "[ReBin1_Spec] λ->Is not equally spaced", ""},
    };
    for (const auto& c : cases) {
        // The log is written anew for each case, and its first line must survive, which shows that
        // messages are appended.
        testkit::spit(log, "earlier\n");
        V out(c.nout, -5.0);
        int keep = 1;
        testing::internal::CaptureStdout();
        ReBin1_Spec(c.lam, c.flux, c.out_lam, out, 1, 1, log, keep);
        const std::string terminal = testing::internal::GetCapturedStdout();
        EXPECT_EQ(keep, 0);
        EXPECT_EQ(out, V(c.nout, -5.0));
        // extra, the two sizes, goes to the terminal only: in the log the VESK line follows the
        // message directly.
        EXPECT_EQ(terminal, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " + c.message + "\n" + c.extra);
        const std::string text = testkit::slurp(log);
        const std::string block = "earlier\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " + c.message + "\n    VESK - ";
        // rfind from position 0 tests for a prefix; what follows the prefix in the log is not
        // compared.
        EXPECT_EQ(text.rfind(block, 0), 0u) << text;
    }
}

TEST(ReBin1Spec, EchoHeaderAndTable) {
    const V lam{1, 2, 3}, flux{1, 1, 1}, out_lam{1.5, 2.5};
    V out(2);
    int keep = 1;
    testing::internal::CaptureStdout();
    // Echo level 1 prints the header alone, level 2 the table as well.
    ReBin1_Spec(lam, flux, out_lam, out, 1, 1, "NONE", keep, 1);
    ReBin1_Spec(lam, flux, out_lam, out, 0, 1, "NONE", keep, 2);
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string dashes(54, '-');
    EXPECT_EQ(text.substr(0, text.find("    ", 300)),
              std::string("\n    [ReBin1_Spec]\n"
                          "    ... per_bins: 1 -- [Conserving flux density]\n"
                          "    [Re-sampling] ==> 1.50000 <---> 2.50000 Å\n    ") +
                  dashes + "\n    | N_lambda ==>           3 | Nrlambda ==>           2|\n    " + dashes +
                  "\n    [ReBin1_Spec]\n");
    // The third input point, 3.0 with flux 1.0, has no third output point beside it, so the last
    // two columns of its row are 0.0.
    EXPECT_NE(text.find("\n         0.3000E+01     0.1000E+01           0.0            0.0 \n"), std::string::npos)
        << text;
}

// The same bits, signed zeros and all.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The rebinning as it reads step by step, the running sum read at every
// output edge by the linear interpolation routine itself (its search
// restarted at the first edge): the linear method walks the edges on its
// own and must give these values.
V rebin_by_definition(const V& lam, const V& flux, const V& out_lam, int per_bins) {
    // Gives n + 1 bin edges and n widths. An edge lies half the spacing to the previous point
    // below its point; the first point borrows the spacing after it, and the last edge uses half(n
    // - 2). For points 1, 2, 4 the edges are 0.5, 1.5, 3, 4.5 and the widths 1, 1.5, 1.5.
    auto edges = [](const V& x, V& e, V& w) {
        const std::size_t n = x.size();
        auto half = [&](std::size_t k) { return (x[std::max<std::size_t>(k, 1)] - x[std::max<std::size_t>(k, 1) - 1]) / 2.0; };
        e.assign(n + 1, 0.0);
        w.assign(n, 0.0);
        for (std::size_t k = 0; k < n; ++k) e[k] = x[k] - half(k);
        e[n] = x[n - 1] + half(n - 2);
        for (std::size_t k = 0; k < n; ++k) w[k] = e[k + 1] - e[k];
    };
    V e, w, E, W;
    edges(lam, e, w);
    edges(out_lam, E, W);
    const std::size_t N = lam.size(), Nr = out_lam.size();
    // S[k] is the content of the bins below edge k, so S[0] is 0 and the content between two edges
    // is a difference of two values of S.
    V S(N + 1, 0.0);
    double total = 0.0, cut = lam[0], last_nonzero = -std::numeric_limits<double>::max();
    for (std::size_t k = 0; k < N; ++k) total += per_bins == 1 ? w[k] * flux[k] : flux[k];
    total = std::fabs(total);
    for (std::size_t k = 0; k < N; ++k) {
        S[k + 1] = S[k] + (per_bins == 1 ? w[k] * flux[k] : flux[k]);
        // cut ends as the point before the last bin that still adds a noticeable part of the
        // total. If every flux is 0.0 the ratio is 0 / 0, a NaN, the comparison is false and cut
        // stays at lam[0].
        if (k > 0 && std::fabs(S[k + 1] - S[k]) / total >= 2.22044604926e-16) cut = lam[k - 1];
        if (flux[k] != 0.0) last_nonzero = std::max(last_nonzero, lam[k]);
    }
    // Only the first N edges and sums are passed on. An output edge above the lower edge of the
    // last input bin is therefore outside the table, and LINEAR1_Deg gives 0.0 for it.
    const V eN(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(N));
    const V SN(S.begin(), S.begin() + static_cast<std::ptrdiff_t>(N));
    V C(Nr + 1);
    int index = -999;
    // There is one more edge than output points. index starts at -999 to restart the search, then
    // carries on from edge to edge.
    for (std::size_t j = 0; j <= Nr; ++j) LINEAR1_Deg(E[j], C[j], eN, SN, static_cast<int>(N), index, 0);
    // The cut-off drops its fraction: a smaller candidate of 3050.7 gives 3050, and output points
    // from 3050 on become 0.0.
    const double M = std::trunc(std::min(last_nonzero, cut));
    V out(Nr);
    for (std::size_t j = 0; j < Nr; ++j) {
        const double x = out_lam[j];
        double g = C[j + 1] - C[j];
        // The last condition catches a bin whose lower edge has already reached the full running
        // sum, to within rounding, so nothing is left for it.
        if (x < lam[0] || x > lam[N - 1] || x >= M || std::fabs(std::fabs(S[N - 1]) - C[j]) / std::fabs(S[N - 1]) < 2.22044604926e-16)
            g = 0.0;
        else if (per_bins == 1)
            g /= W[j];
        out[j] = g;
    }
    return out;
}

TEST(ReBin1Spec, LinearMethodGivesTheValuesOfTheInterpolationRoutine) {
    // The fixed seed makes the 2000 tables the same in every run.
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int t = 0; t < 2000; ++t) {
        const int n = 2 + static_cast<int>(gen() % 40), nr = 2 + static_cast<int>(gen() % 40);
        const int kind = t % 4;  // even, uneven, own grid, grid of whole steps
        V lam(static_cast<std::size_t>(n)), flux(lam.size()), out_lam(static_cast<std::size_t>(nr));
        double x = 3000.0 + 50.0 * u(gen);
        // Uneven input steps lie between 0.2 and 2.2, so the grid always rises.
        for (double& l : lam) l = (x += kind == 1 ? 0.2 + 2.0 * u(gen) : 1.0);
        for (double& f : flux) {
            const double p = u(gen);  // zeros and negative values among them
            f = p < 0.2 ? 0.0 : (p < 0.3 ? -u(gen) : 5.0 * u(gen));
        }
        if (kind == 2) {
            // If the output is longer than the input, it goes on past the input's end in steps of
            // 1.
            for (std::size_t j = 0; j < out_lam.size(); ++j) out_lam[j] = j < lam.size() ? lam[j] : out_lam[j - 1] + 1.0;
        } else {
            // For kind 3 the start is a whole number of steps from the input grid, so that with
            // step 1 the output edges fall on input edges, up to rounding. Those ties are where a
            // search can pick either neighbour.
            double y = lam[0] - 5.0 + 10.0 * (kind == 3 ? std::floor(u(gen) * 10.0) / 10.0 : u(gen));
            const double step = kind == 3 ? 1.0 + static_cast<double>(gen() % 2) : 0.3 + 2.0 * u(gen);
            for (double& l : out_lam) l = (y += step);
        }
        // Counting by 3 here and by 4 for the kind lets every kind of grid meet both settings.
        const int per_bins = t % 3 == 0 ? 0 : 1;
        const V got = rebin(lam, flux, out_lam, per_bins, 1), want = rebin_by_definition(lam, flux, out_lam, per_bins);
        for (std::size_t j = 0; j < got.size(); ++j)
            ASSERT_TRUE(same_bits(got[j], want[j])) << "case " << t << " pixel " << j + 1 << ": " << got[j] << " " << want[j];
    }
}

TEST(PixelRebin, GivesReBin1SpecBitForBit) {
    // An uneven output grid, and input grids made from it as a redshift
    // search makes them: divided by 1 + z (z = 0 puts every edge on an edge).
    V out_lam;
    // The steps vary between about 1.3 and 1.7, so the grid is uneven but still rises.
    for (int i = 0; i < 400; ++i) out_lam.push_back(4000.0 + 1.5 * i + 0.3 * std::sin(0.7 * i));
    const std::size_t n = out_lam.size();
    // Pixels are numbered from 1, up to and including n.
    std::vector<int> all;
    for (int j = 1; j <= static_cast<int>(n); ++j) all.push_back(j);
    auto fluxes = [n](int kind) {
        V f(n, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            switch (kind) {
                case 0: f[k] = 1.0 + 0.2 * std::cos(0.05 * static_cast<double>(k)); break;  // dense
                case 1: if (k % 37 == 5) f[k] = (k % 2 ? 3.0 : -1.25); break;                // sparse spikes
                case 2: if (k < 150) f[k] = 2.0 - 0.01 * static_cast<double>(k); break;     // zeros after a point
                case 3: break;                                                               // all zero
                case 4: if (k == 10) f[k] = 1.0; else if (k == 11) f[k] = -1.0; break;      // contents that cancel
                case 5: if (k == 0 || k == n - 1) f[k] = 4.0; break;                          // the two ends only
                default: break;
            }
        }
        return f;
    };
    // One object serves all the grids below, so anything left over from an earlier grid would show
    // as a difference.
    PixelRebin fast(out_lam);
    // Shifted grids built and tested, and taken as divisions of one grid:
    // of a grid spaced widely enough, and of one that is not (a pair of
    // points 1e-10 apart), built and tested then.
    V close = out_lam;
    // The gap is relative: 1e-10 of about 4300, or 4.3e-7.
    close[200] = close[199] + 1e-10 * close[199];
    enum How { Built, Divided };
    const struct {
        const V& base;
        How how;
        // A negative z moves the input up: -0.5 starts it at 8000 and -0.2 at 5000, both past the
        // last output point near 4598, so those results are 0.0 throughout.
        double z;
    } grids[] = {{out_lam, Built, 0.0},    {out_lam, Built, 1e-4},    {out_lam, Built, -3e-4},
                 {out_lam, Built, 0.01},   {out_lam, Built, 0.08},    {out_lam, Built, -0.5},
                 {out_lam, Divided, 0.0},  {out_lam, Divided, 0.03},  {out_lam, Divided, -0.2},
                 {close, Divided, 0.0},    {close, Divided, 0.03}};
    for (const auto& grid : grids) {
        const double z = grid.z;
        const int way = grid.how;
        V in_lam(n);
        for (std::size_t k = 0; k < n; ++k) in_lam[k] = grid.base[k] / (1.0 + z);
        if (grid.how == Built) {
            ASSERT_TRUE(fast.set_input(in_lam)) << z;
        } else {
            // shift divides the base by 1 + z itself, and must arrive at the same grid as the
            // division written out above.
            fast.set_base(grid.base);
            ASSERT_TRUE(fast.shift(1.0 + z)) << z;
        }
        for (int kind = 0; kind <= 5; ++kind) {
            const V flux = fluxes(kind);
            const V want = rebin(in_lam, flux, out_lam);
            V got(n, -5.0);
            ASSERT_TRUE(fast.values(PixelRebin::Content(flux), all, got));
            for (std::size_t j = 0; j < n; ++j)
                ASSERT_TRUE(same_bits(got[j], want[j])) << way << " z " << z << " kind " << kind << " pixel " << j + 1
                                                        << ": " << got[j] << " against " << want[j];
            // A few pixels: those are written, the others left alone.
            V some(n, -5.0);
            // Both ends and two neighbours, 77 and 78, which share an edge.
            const std::vector<int> chosen{1, 77, 78, static_cast<int>(n)};
            ASSERT_TRUE(fast.values(PixelRebin::Content(flux), chosen, some));
            for (std::size_t j = 0; j < n; ++j) {
                const bool wanted = std::find(chosen.begin(), chosen.end(), static_cast<int>(j) + 1) != chosen.end();
                EXPECT_TRUE(same_bits(some[j], wanted ? want[j] : -5.0)) << z << " " << kind << " " << j + 1;
            }
        }
    }
}

TEST(PixelRebin, RefusesWhatReBin1SpecRefuses) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const V out_lam{1, 2, 3, 4};
    PixelRebin fast(out_lam);
    const double inf = std::numeric_limits<double>::infinity();
    // The last grid is finite and rising, but its first step, 2e308, overflows to infinity.
    for (const V& bad : {V{1}, V{1, 2, 2, 3}, V{1, 3, 2, 4}, V{1, nan, 3, 4}, V{1, 2, 3, inf}, V{-1e308, 1e308, 1.5e308, 1.7e308}})
        EXPECT_FALSE(fast.set_input(bad));
    // An output grid of one point is reported through set_input, even when the input grid is good.
    EXPECT_FALSE(PixelRebin(V{1}).set_input(V{1, 2, 3}));

    ASSERT_TRUE(fast.set_input(V{1, 2, 3, 4}));
    V out(4, -5.0);
    const std::vector<int> all{1, 2, 3, 4};
    const PixelRebin::Content ones(V{1, 1, 1, 1});
    const double huge = std::numeric_limits<double>::max();
    EXPECT_FALSE(fast.values(PixelRebin::Content(V{1, nan, 1, 1}), all, out));
    // The bins are 1 wide, so the running sum after two of them is twice the largest double and
    // overflows.
    EXPECT_FALSE(fast.values(PixelRebin::Content(V{huge, huge, 0, 0}), all, out));  // a sum beyond the reals
    EXPECT_FALSE(fast.values(PixelRebin::Content(V{1, 1, 1}), all, out));
    // Pixel numbers run from 1 to 4 here, so 0 and 5 are both refused.
    EXPECT_FALSE(fast.values(ones, std::vector<int>{0}, out));
    EXPECT_FALSE(fast.values(ones, std::vector<int>{5}, out));
    // Each refusal comes before anything is written, so the output is as it was.
    EXPECT_EQ(out, V(4, -5.0));
    EXPECT_TRUE(fast.values(ones, all, out));
    // A refused grid leaves nothing usable behind.
    EXPECT_FALSE(fast.set_input(V{1, 1, 1, 1}));
    // The grid accepted earlier is gone too: after a refusal, set_input has to succeed again
    // before values can.
    EXPECT_FALSE(fast.values(ones, all, out));
    // Divided grids: those that are refused, and those that are not whatever
    // the divisor (a divisor far from 1 has the grid built and tested).
    fast.set_base(V{1, 2, 3, 4});
    // The largest point becomes 4e300, which is still finite, so the grid is accepted.
    EXPECT_TRUE(fast.shift(1e-300));
    EXPECT_FALSE(fast.shift(0.0));
    EXPECT_FALSE(fast.shift(nan));
    // The base outlives the refused divisors; shift can be tried again without another set_base.
    EXPECT_TRUE(fast.shift(1.5));
    fast.set_base(V{1, 2, 2, 3});
    // A base that does not rise, or has a single point, is reported by shift, even for a divisor
    // of 1.
    EXPECT_FALSE(fast.shift(1.0));
    fast.set_base(V{1});
    EXPECT_FALSE(fast.shift(1.0));
}

}  // namespace
}  // namespace vesk
