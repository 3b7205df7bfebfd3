// The spectra of the solutions and of the best solution: which slots the
// layouts read, extinction, kinematics, the nebular continuum in both of its
// forms, the power law as the fit's objective models it.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/smoothing.h"
#include "stats/statistics.h"
#include "stats_fixture.h"

namespace vesk {
namespace {

using statstest::PopulationSpec;

// Broadens with the library's own LOSVDSmooth, so the tests check what is passed to the smoothing
// and in which order, not the smoothing itself. Input and output share one grid, and a single
// dispersion is repeated for every pixel. f must hold nglambda values.
std::vector<double> broadened(const modvariabletype& s, const std::vector<double>& f, double v0, double sigma) {
    const auto n = static_cast<std::size_t>(s.nglambda);
    std::vector<double> out(n), sig(n, sigma);
    LOSVDSmooth(s.grlambda.span(), f, s.grlambda.span(), out, v0, sig, 301, s.nglambda, s.nglambda, 1, 0);
    return out;
}

// Solution i's stellar and nebular parts written out from the layout.
void expect_parts(const modvariabletype& s, int i) {
    // Slot 1 is the scale and slot j+1 the weight of element j. With 4 stellar elements, nebular
    // continuum and power law, N is 6, P is 1, k0 is 7 and kneb is 5: stars in slots 2 to 5,
    // nebular weight in 6, power law in 7 and 8, extinctions from 9. Without the power law, k0 and
    // kneb are both 5 and extinctions start at 7.
    const int n = s.nglambda, N = s.num_base, P = s.isnebcpl, k0 = N + P, kneb = N - P;
    const int nst = N - s.isnebcon - P;
    auto p = [&](int k) { return s.popx_now(i, k); };
    const double av = p(k0 + 2), an = p(k0 + 3);
    std::vector<double> ste(static_cast<std::size_t>(n), 0.0), neb(static_cast<std::size_t>(n), 0.0);
    double wneb = 0.0;
    if (s.isnebcon == 1) {
        // With self_con at 0 the nebular weight is a slot of its own. Otherwise that slot is
        // ignored and the weight follows from the stars: each weight times its photon rate over
        // its flux norm, summed, then brought to the nebular column's norm.
        if (s.self_con == 0) {
            wneb = std::fabs(p(1) * p(kneb + 1));
        } else {
            double q = 0.0;
            for (int j = 1; j <= nst; ++j) q += p(j + 1) * s.qhc_base(j) / s.fluxnorm(j);
            wneb = std::fabs(p(1)) * s.fluxnorm(kneb) * q;
        }
        // The leakage slot scales the nebular weight whichever way it was obtained.
        if (s.isleakon == 1) wneb *= p(k0 + 8);
    }
    for (int l = 1; l <= n; ++l) {
        double a = 0.0;
        for (int j = 1; j <= nst; ++j) a += std::fabs(p(1) * p(j + 1)) * s.s_fluxes(l, j);
        // red_term already carries the factor -0.4, so the exponent has none. With av 0.2 and
        // red_term -0.52 the factor is 10^-0.104, about 0.79.
        ste[static_cast<std::size_t>(l - 1)] = a * std::pow(10.0, av * s.red_term(l));
        // The middle factor accounts for the gas and the stars having different extinctions at the
        // normalisation wavelength, and is 1 when they are equal. For an 0.75, av 0.5 and qlbdnorm
        // 1 it is 10^-0.1, about 0.79.
        if (s.isnebcon == 1)
            neb[static_cast<std::size_t>(l - 1)] = wneb * s.s_fluxes(l, kneb) *
                                                   std::pow(10.0, -0.4 * (an - av) * s.qlbdnorm) *
                                                   std::pow(10.0, an * s.red_term(l));
    }
    // Extinction is applied before broadening, and stars and gas are each broadened with their own
    // velocity and dispersion. The power law is not broadened, so it has no counterpart here.
    const auto bste = broadened(s, ste, p(k0 + 4), p(k0 + 5));
    const auto bneb = broadened(s, neb, p(k0 + 6), p(k0 + 7));
    for (int l = 1; l <= n; ++l) {
        // The tolerance is relative, with 1e-300 added to keep it above zero where the expected
        // value is zero.
        ASSERT_NEAR(s.solutions.stellar_part(i, l), bste[static_cast<std::size_t>(l - 1)],
                    1e-12 * std::fabs(bste[l - 1]) + 1e-300);
        ASSERT_NEAR(s.solutions.nebular_part(i, l), bneb[static_cast<std::size_t>(l - 1)],
                    1e-12 * std::fabs(bneb[l - 1]) + 1e-300);
        // Exact equality holds only if the sum is taken in this order, stars plus gas and then the
        // power law, since floating-point addition is not associative.
        ASSERT_EQ(s.solutions.model(i, l),
                  s.solutions.stellar_part(i, l) + s.solutions.nebular_part(i, l) + s.solutions.power_law_part(i, l));
    }
    EXPECT_EQ(s.solutions.stellar_extinction(i), av);
    EXPECT_EQ(s.solutions.nebular_extinction(i), an);
    EXPECT_EQ(s.solutions.stellar_velocity(i), p(k0 + 4));
    EXPECT_EQ(s.solutions.stellar_dispersion(i), p(k0 + 5));
    EXPECT_EQ(s.solutions.nebular_velocity(i), p(k0 + 6));
    EXPECT_EQ(s.solutions.nebular_dispersion(i), p(k0 + 7));
    // Without leakage the layout ends at slot k0+7, so slot k0+8 does not exist and the filling
    // factor is 1.
    EXPECT_EQ(s.solutions.filling_factor(i), s.isleakon == 1 ? p(k0 + 8) : 1.0);
}

struct LayoutCase {
    const char* name;
    // Switches with values 0 or 1, copied unchanged into PopulationSpec.
    int isnebcon, isnebcpl, isleakon, self_con;
};

class SpectraLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SpectraLayouts, EverySolutionFromItsSlots) {
    const LayoutCase c = GetParam();
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    // Flat spectra would make all the columns equal, and a swap between two of them would go
    // unnoticed.
    spec.shaped = true;
    spec.isnebcon = c.isnebcon;
    spec.isnebcpl = c.isnebcpl;
    spec.isleakon = c.isleakon;
    spec.self_con = c.self_con;
    statstest::build_population(*s, spec);
    testing::internal::CaptureStdout();
    OpenVESKstatistics(*s);
    testing::internal::GetCapturedStdout();

    // The assertions inside expect_parts leave only that call, so the remaining solutions are
    // still checked.
    for (int i = 1; i <= s->nindivid; ++i) expect_parts(*s, i);

    const int N = s->num_base, k0 = N + s->isnebcpl;
    for (int i = 1; i <= s->nindivid; ++i) {
        for (int l = 1; l <= s->nglambda; ++l) {
            if (c.isnebcpl == 1) {
                // The objective's power law: exponent in single precision, not
                // attenuated, not broadened.
                const double e = static_cast<double>(static_cast<float>(s->popx_now(i, N + 2) - 2.0));
                // The exponent slot holds 2.7, so the exponent is 0.7 rounded to single precision,
                // about 0.69999999. Keeping it in double precision would change the last digits
                // and fail the exact comparison.
                ASSERT_EQ(s->solutions.power_law_part(i, l), std::fabs(s->popx_now(i, 1)) * s->popx_now(i, N + 1) *
                                                                 std::pow(s->grlambda(l) / s->lbd_norm, e));
            } else {
                // Without a power law, slot N+2 holds the stellar extinction, so reading it as an
                // exponent would be an error that this zero exposes.
                ASSERT_EQ(s->solutions.power_law_part(i, l), 0.0);
            }
            if (c.isnebcon == 0) {
                ASSERT_EQ(s->solutions.nebular_part(i, l), 0.0);
            }
        }
    }
    // The best solution is read from exploded, which has the same slot layout as a row of
    // popx_now.
    EXPECT_EQ(s->gextinct, s->exploded(k0 + 2));
    EXPECT_EQ(s->nebular_extinction.best, s->exploded(k0 + 3));
    EXPECT_EQ(s->filling_factor, c.isleakon == 1 ? s->exploded(k0 + 8) : 1.0);
    EXPECT_EQ(s->stellar_velocity.best, s->exploded(k0 + 4));
    EXPECT_EQ(s->stellar_dispersion.best, s->exploded(k0 + 5));
    EXPECT_EQ(s->nebular_velocity.best, s->exploded(k0 + 6));
    EXPECT_EQ(s->nebular_dispersion.best, s->exploded(k0 + 7));
    for (int l = 1; l <= s->nglambda; ++l) ASSERT_EQ(s->dispersion_per_pixel(l), s->stellar_dispersion.best);
}

// The four cases cover both nebular forms and both kinds of layout without nebular continuum. The
// names become test suffixes, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Stats, SpectraLayouts,
                         ::testing::Values(LayoutCase{"NebularWeight", 1, 0, 0, 0}, LayoutCase{"StarsOnly", 0, 0, 0, 0},
                                           LayoutCase{"PhotonsPowerLawLeakage", 1, 1, 1, 1},
                                           LayoutCase{"PowerLawNoNebular", 0, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Solutions identical to the best give identical rows, and the best
// solution's parts are those rows' parts; equal extinctions give ext_diff 1.
TEST(StatsSpectra, IdenticalSolutionsAndTheBest) {
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    spec.shaped = true;
    spec.isnebcpl = 1;
    statstest::build_population(*s, spec);
    const int k0 = s->num_base + 1;
    // Done before the copy below, so that all members get the equal extinctions too. The exponent
    // of the factor is then zero and the power exactly 1, which allows an exact comparison.
    s->exploded(k0 + 3) = s->exploded(k0 + 2);
    for (int i = 1; i <= s->nindivid; ++i)
        for (int k = 1; k <= s->numparam; ++k) s->popx_now(i, k) = s->exploded(k);
    testing::internal::CaptureStdout();
    OpenVESKstatistics(*s);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s->extinction_difference_factor, 1.0);
    for (int i = 1; i <= s->nindivid; ++i)
        for (int l = 1; l <= s->nglambda; ++l) {
            ASSERT_EQ(s->solutions.model(i, l), s->solutions.model(1, l));
            ASSERT_EQ(s->solutions.stellar_part(i, l), s->best_stellar_part(l));
            ASSERT_EQ(s->solutions.nebular_part(i, l), s->best_nebular_part(l));
            ASSERT_EQ(s->solutions.power_law_part(i, l), s->best_power_law_part(l));
        }
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// The best solution taken from the population: its parts are that member's,
// its extinction ratio its own.
TEST(StatsSpectra, BestSolutionAmongTheMembers) {
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    spec.shaped = true;
    statstest::build_population(*s, spec);
    // Replaces the best vector that build_population made, which is not a member, with member 3.
    for (int k = 1; k <= s->numparam; ++k) s->exploded(k) = s->popx_now(3, k);
    testing::internal::CaptureStdout();
    OpenVESKstatistics(*s);
    testing::internal::GetCapturedStdout();
    for (int i = 1; i <= s->nindivid; ++i) expect_parts(*s, i);
    for (int l = 1; l <= s->nglambda; ++l) {
        ASSERT_EQ(s->best_stellar_part(l), s->solutions.stellar_part(3, l));
        ASSERT_EQ(s->best_nebular_part(l), s->solutions.nebular_part(3, l));
        ASSERT_EQ(s->dispersion_per_pixel(l), s->solutions.stellar_dispersion(3));
    }
    const int k0 = s->num_base;
    EXPECT_EQ(s->extinction_difference_factor,
              std::pow(10.0, -0.4 * (s->exploded(k0 + 3) - s->exploded(k0 + 2)) * s->qlbdnorm));
    // Shows that the comparison above is not trivially met: member 3 has extinctions 0.5 and 0.75,
    // so the factor is about 0.79.
    EXPECT_NE(s->extinction_difference_factor, 1.0);
}

}  // namespace
}  // namespace vesk
