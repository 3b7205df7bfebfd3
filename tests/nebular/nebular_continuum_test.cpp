/*
 * Checks NebEmission, which fills a flux matrix with one nebular continuum column per ionizing
 * rate and stores the line wavelengths and energies, against its own scaling rules and against the
 * separate emission routines. The first tests go through neb(), which prefills the outputs with
 * sentinels, captures stdout and returns everything in a Call. Matrix rows and columns count from
 * 1 while the vectors count from 0, so row i belongs to grid[i - 1]. The log name used is mostly
 * the relative run.LOG, so a testkit::TempDir is constructed before the calls.
 */
#include "nebular/nebular_continuum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/array1.h"
#include "common/platform.h"
#include "nebular/free_bound.h"
#include "nebular/free_free.h"
#include "nebular/line_set.h"
#include "nebular/two_photon.h"
#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// The default model grid: 2750 ... 9750 A in steps of 1 A (7001 points).
V model_grid() {
    // 7001 points because both ends are included: index 0 gives 2750 and index 7000 gives 9750.
    V g(7001);
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = 2750.0 + static_cast<double>(i);
    return g;
}

// Outputs of one NebEmission call. The line arrays start at -3.0, a value no wavelength or energy
// can have, so an entry that was not written stays recognizable.
struct Call {
    Mat1<double> fluxes;
    V nebl = V(100, -3.0), nebf = V(100, -3.0);
    int keep = 1;
    std::string out;
};

// Runs NebEmission once on fresh outputs. The flag is taken by value and comes back in Call::keep,
// and rows = 0 means one row per grid point.
Call neb(const V& grid, const V& rates, int cols, double T = 1e4, double ne = 100.0, double Z = 0.004, int keep = 1,
         int verbose = 0, std::size_t rows = 0) {
    Call c;
    c.keep = keep;
    // The fill of 9.0 makes a zero found later proof that NebEmission wrote it, not a leftover of
    // the allocation.
    c.fluxes.resize(rows ? rows : grid.size(), static_cast<std::size_t>(cols), 9.0);
    testing::internal::CaptureStdout();
    NebEmission(grid, c.fluxes, rates, c.nebl, c.nebf, T, ne, Z, "run.LOG", c.keep, verbose);
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// Expected output at 1e4 K and 100 cm^-3 with verbose 0: the control line appears even without the
// echo. It is the same energy as nebf[2], 4.7646e-13, printed with a leading zero.
const std::string kControl = "    ... Control test for Hβ: 0.47646E-12 [erg/s/NLyC]\n";

TEST(NebEmission, ColumnsOfTheRates) {
    testkit::TempDir dir;
    const V grid = model_grid();
    const int n = static_cast<int>(grid.size());
    {
        // One rate: its column holds the continuum in rows 2 ... n - 1, the others stay zero.
        Call c = neb(grid, {1.0, 0.0}, 3);
        EXPECT_EQ(c.keep, 1);
        EXPECT_EQ(c.out, kControl);
        EXPECT_EQ(c.fluxes(1, 1), 0.0);
        EXPECT_EQ(c.fluxes(n, 1), 0.0);
        // ASSERT rather than EXPECT, so a broken column stops at its first bad row instead of
        // reporting thousands.
        for (int i = 2; i < n; ++i) ASSERT_GT(c.fluxes(i, 1), 0.0) << i;
        for (int j = 2; j <= 3; ++j)
            for (int i = 1; i <= n; ++i) ASSERT_EQ(c.fluxes(i, j), 0.0);
        // The Balmer jump at 3646 A: the continuum rises bluewards of it.
        EXPECT_GT(c.fluxes(3640 - 2750 + 1, 1) / c.fluxes(3660 - 2750 + 1, 1), 1.5);
        EXPECT_NEAR(c.nebf[2], 4.7646e-13, 1e-17);
    }
    {
        // Rates (1, 2): the second column is twice the first.
        Call c = neb(grid, {1.0, 2.0}, 2);
        // Exact equality is justified because multiplying by 2 only changes the binary exponent
        // and rounds nothing.
        for (int i = 1; i <= n; ++i) ASSERT_EQ(c.fluxes(i, 2), 2.0 * c.fluxes(i, 1));
    }
    {
        // Rates counted by their positive entries in an array of 2000.
        V rates(2000, 0.0);
        rates[0] = 1.0;
        rates[1] = 0.5;
        rates[2] = 3.0;
        // Four columns are enough for 2000 rates because only the three positive entries need one;
        // the fourth column must come back zero.
        Call c = neb(grid, rates, 4);
        Call one = neb(grid, {1.0}, 1);
        for (int i = 1; i <= n; i += 97) {
            // A factor of 3 can round, unlike the factor of 2 above, hence the comparison within a
            // few units in the last place. Every 97th row is sampled.
            EXPECT_DOUBLE_EQ(c.fluxes(i, 3), 3.0 * one.fluxes(i, 1));
            EXPECT_EQ(c.fluxes(i, 4), 0.0);
        }
    }
}

// The continuum is the sum of its emission coefficients: He I with the
// free-free emission of He+ (charge 1), He II with charge 2, every
// coefficient at the temperature given and the two-photon part at the density
// given, while the line set's recombination coefficient takes the limited
// temperature (25000 K -> 20000 K, 50 cm^-3 -> 100 cm^-3).
TEST(NebEmission, SumOfTheCoefficients) {
    testkit::TempDir dir;
    const V grid{3000.0, 4000.0, 5000.0, 6563.0, 8000.0};
    const double T = 25000.0, ne = 50.0;
    Call c = neb(grid, {1.0}, 1, T, ne);
    ASSERT_EQ(c.keep, 1);
    // A row counted from 1, so grid[i - 1] is grid[2] = 5000 A. It must be an interior row, since
    // the first and last are set to zero.
    const int i = 3;  // 5000 A
    V lam{grid[i - 1]}, g(1);
    int keep = 1;
    // Both lambdas and PhotonDecay write into the same g. Returning g[0] by value lets several
    // calls stand in one expression whatever order they are evaluated in.
    auto ff = [&](double Z) {
        FreeFree_EM(lam, g, Z, T, 1, keep);
        return g[0];
    };
    auto fb = [&](int s) {
        FreeBoundEM(lam, g, T, 1, s, "", keep);
        return g[0];
    };
    PhotonDecay(lam, g, T, ne, 1, "", keep);
    // Copied out before the sum below, whose calls overwrite g.
    const double two_photon = g[0];
    const double total = fb(1) + ff(1.0) + two_photon + 0.0897 * (fb(2) + ff(1.0)) + 1.667e-6 * (fb(3) + ff(2.0));
    int k2 = 1;
    // Called with the unlimited 25000 K: the routine applies the limit itself and gives the
    // coefficient of 20000 K, 1.43.
    const double alpha_b = NebularLineIntensities(T, ne, 0.004, k2).alp_H_Te;
    EXPECT_EQ(alpha_b, 1.43);
    // Dividing by the wavelength squared turns emission per unit frequency into emission per unit
    // wavelength. The tolerance is relative, 1e-14 of the flux, because an absolute one would mean
    // nothing at this scale.
    EXPECT_NEAR(c.fluxes(i, 1), 0.0299792458 * total / (alpha_b * 5000.0 * 5000.0) / 3.826, 1e-14 * c.fluxes(i, 1));
    EXPECT_EQ(keep, 1);
}

// Pins the whole verbose output, including its order. At 3000 K and 50 cm^-3 the limited values
// are 5000 K and 100 cm^-3, and the control energy is that of 5000 K, yet PhotonDecay still echoes
// 3000 K.
TEST(NebEmission, Echo) {
    testkit::TempDir dir;
    Call c = neb({4000.0, 5000.0}, {1.0}, 1, 3000.0, 50.0, 0.004, 1, 1);
    EXPECT_EQ(c.keep, 1);
    EXPECT_EQ(c.out,
              "    [NebEmission]\n"
              "    ... Default Nebular parameters\n"
              "    ... Telectro: 3000.00000\n"
              "    ... Delectro: 50.00000\n"
              "    ... Temp_cor: 5000.00000\n"
              "    ... Dens_cor: 100.00000\n"
              "    ... alp_H_Te: 0.45400E+01\n"
              "    ... alp_HBTe: 0.53700E+00\n"
              "    ... Resample: ɣ emission coefficients\n"
              "    ... Interpol: ==> LINEAR interpolation\n"
              "    [PhotonDecay]\n"
              "    ... Telectro: 0.30000E+04\n"
              "    ... alphaeff: 0.19972E-12\n"
              "    ... q2t_coll: 0.57370E-03\n"
              "    ... Nlambdas: 2\n"
              "    [PhotonDecay]\n"
              "    ... Control test for Hβ: 0.48333E-12 [erg/s/NLyC]\n"
              "    ... Computing nebular continuum for base\n"
              "    [NebEmission]\n");
}

TEST(NebEmission, Problems) {
    const std::string banner = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
    const V grid{4000.0, 5000.0, 6000.0};
    // 38 characters but 39 bytes, since λ takes two bytes in UTF-8; padding counted in bytes would
    // come out one short.
    const std::string NI = "[NebEmission] λ is not increasing @@@@";
    // One refused call per entry. nebl and nebf are array lengths, 62 being one below the required
    // 63, and rows = 0 again means the grid size. The grid 0, 5000, 6000 does increase, so its
    // refusal shows that wavelengths must also be positive. NaN needs its own entry because
    // comparisons with it are false, so a test for a decrease alone would let it through.
    struct Case {
        std::string name;
        V grid, rates;
        std::size_t nebl, nebf;
        double T;
        int keep;
        std::size_t rows;
        int cols;
        std::string message;
    } cases[] = {
        // clang-format off
        {"no positive rate", grid, {0.0, -1.0}, 100, 100, 1e4, 1, 0, 1, "[NebEmission] QHc_base has no positive"},
        {"no rate at all", grid, {}, 100, 100, 1e4, 1, 0, 1, "[NebEmission] QHc_base has no positive"},
        {"decreasing", {4000.0, 5000.0, 4999.0}, {1.0}, 100, 100, 1e4, 1, 0, 1, NI},
        {"a gap in the grid", {4000.0, 0.0, 6000.0}, {1.0}, 100, 100, 1e4, 1, 0, 1, NI},
        {"a zero first", {0.0, 5000.0, 6000.0}, {1.0}, 100, 100, 1e4, 1, 0, 1, NI},
        {"not a number", {4000.0, std::nan(""), 6000.0}, {1.0}, 100, 100, 1e4, 1, 0, 1, NI},
        {"62 wavelengths", grid, {1.0}, 62, 100, 1e4, 1, 0, 1, "[NebEmission] OEL_nebl--f < NumTNebl @"},
        {"62 energies", grid, {1.0}, 100, 62, 1e4, 1, 0, 1, "[NebEmission] OEL_nebl--f < NumTNebl @"},
        {"too few rows", grid, {1.0}, 100, 100, 1e4, 1, 2, 1, "[NebEmission] S_fluxes is too small @@"},
        {"too few columns", grid, {1.0, 1.0}, 100, 100, 1e4, 1, 0, 1, "[NebEmission] S_fluxes is too small @@"},
        {"flag not 1", grid, {1.0}, 100, 100, 1e4, 0, 0, 1, "[NebEmission] IsKeepOn not equal to 1@"},
        {"two-photon refuses 0 K", grid, {1.0}, 100, 100, 0.0, 1, 0, 1, "[NebEmission] PhotonDecay failed @@@@@"},
        {"free-bound refuses 50 K", grid, {1.0}, 100, 100, 50.0, 1, 0, 1, "[NebEmission] FreeBoundEM failed @@@@@"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        // A fixed clock makes the time line that ends the log block predictable; its fields are
        // written without zero padding, 9:5:3:42.
        platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
        Mat1<double> fluxes(c.rows ? c.rows : c.grid.size(), static_cast<std::size_t>(c.cols), 9.0);
        V nebl(c.nebl, -3.0), nebf(c.nebf, -3.0);
        int keep = c.keep;
        testing::internal::CaptureStdout();
        NebEmission(c.grid, fluxes, c.rates, nebl, nebf, c.T, 100.0, 0.004, "run.LOG", keep);
        const std::string out = testing::internal::GetCapturedStdout();
        // The clock override outlives this scope unless it is removed, so it is cleared before the
        // checks.
        platform::set_clock_for_tests(nullptr);
        // Messages are 38 characters (a character being one UTF-8 sequence).
        EXPECT_EQ(std::count_if(c.message.begin(), c.message.end(), [](char ch) { return (ch & 0xC0) != 0x80; }), 38);
        const std::string block = banner + "    " + c.message + "\n";
        // Exact equality also shows that no Hβ control line was printed, even where PhotonDecay or
        // FreeBoundEM fails: the lines are stored only after those calls succeed.
        EXPECT_EQ(out, block);
        EXPECT_EQ(testkit::slurp("run.LOG"), block + "    VESK - 2024/3/7 -- 9:5:3:42\n");
        EXPECT_EQ(keep, 0);
        // The result all zero (as it was, on entry with the flag not 1), the line arrays untouched.
        const double fill = c.keep == 1 ? 0.0 : 9.0;
        for (double v : fluxes.span()) EXPECT_EQ(v, fill);
        EXPECT_EQ(nebl, V(c.nebl, -3.0));
        EXPECT_EQ(nebf, V(c.nebf, -3.0));
    }
}

TEST(NebEmission, AcceptedEdges) {
    testkit::TempDir dir;
    // Equal neighbours pass; line arrays of exactly 63 entries suffice; a
    // view of one column of a larger array is filled in place.
    const V grid{4000.0, 5000.0, 5000.0, 6000.0};
    // Larger than the view in both directions, so the 7.0 around it reveals a write that uses the
    // wrong row count or stride.
    Mat1<double> base(6, 3, 7.0);
    V nebl(63), nebf(63);
    int keep = 1;
    testing::internal::CaptureStdout();
    // The view is column 2 alone with 4 rows, one per grid point, inside a matrix of 6 rows.
    NebEmission(grid, Span2<double>::columns(base, 2, 1, 4), V{1.0}, nebl, nebf, 1e4, 100.0, 0.004, "", keep);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(keep, 1);
    EXPECT_GT(base(2, 2), 0.0);
    EXPECT_EQ(base(1, 2), 0.0);
    EXPECT_EQ(base(4, 2), 0.0);
    EXPECT_EQ(base(5, 2), 7.0);  // beyond the view
    EXPECT_EQ(base(1, 1), 7.0);
    EXPECT_EQ(base(1, 3), 7.0);
    // The 63rd and last line lands in the final slot, so the shortest accepted array is filled
    // completely. The value is a float widened to double, hence the cast.
    EXPECT_EQ(nebl[62], static_cast<double>(10336.41f));
}

}  // namespace
}  // namespace vesk
