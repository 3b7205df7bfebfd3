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

std::vector<double> broadened(const modvariabletype& s, const std::vector<double>& f, double v0, double sigma) {
    const auto n = static_cast<std::size_t>(s.nglambda);
    std::vector<double> out(n), sig(n, sigma);
    LOSVDSmooth(s.grlambda.span(), f, s.grlambda.span(), out, v0, sig, 301, s.nglambda, s.nglambda, 1, 0);
    return out;
}

// Solution i's stellar and nebular parts written out from the layout.
void expect_parts(const modvariabletype& s, int i) {
    const int n = s.nglambda, N = s.num_base, P = s.isnebcpl, k0 = N + P, kneb = N - P;
    const int nst = N - s.isnebcon - P;
    auto p = [&](int k) { return s.popx_now(i, k); };
    const double av = p(k0 + 2), an = p(k0 + 3);
    std::vector<double> ste(static_cast<std::size_t>(n), 0.0), neb(static_cast<std::size_t>(n), 0.0);
    double wneb = 0.0;
    if (s.isnebcon == 1) {
        if (s.self_con == 0) {
            wneb = std::fabs(p(1) * p(kneb + 1));
        } else {
            double q = 0.0;
            for (int j = 1; j <= nst; ++j) q += p(j + 1) * s.qhc_base(j) / s.fluxnorm(j);
            wneb = std::fabs(p(1)) * s.fluxnorm(kneb) * q;
        }
        if (s.isleakon == 1) wneb *= p(k0 + 8);
    }
    for (int l = 1; l <= n; ++l) {
        double a = 0.0;
        for (int j = 1; j <= nst; ++j) a += std::fabs(p(1) * p(j + 1)) * s.s_fluxes(l, j);
        ste[static_cast<std::size_t>(l - 1)] = a * std::pow(10.0, av * s.red_term(l));
        if (s.isnebcon == 1)
            neb[static_cast<std::size_t>(l - 1)] = wneb * s.s_fluxes(l, kneb) *
                                                   std::pow(10.0, -0.4 * (an - av) * s.qlbdnorm) *
                                                   std::pow(10.0, an * s.red_term(l));
    }
    const auto bste = broadened(s, ste, p(k0 + 4), p(k0 + 5));
    const auto bneb = broadened(s, neb, p(k0 + 6), p(k0 + 7));
    for (int l = 1; l <= n; ++l) {
        ASSERT_NEAR(s.fluxmste(i, l), bste[static_cast<std::size_t>(l - 1)], 1e-12 * std::fabs(bste[l - 1]) + 1e-300);
        ASSERT_NEAR(s.fluxmneb(i, l), bneb[static_cast<std::size_t>(l - 1)], 1e-12 * std::fabs(bneb[l - 1]) + 1e-300);
        ASSERT_EQ(s.gindivid(i, l), s.fluxmste(i, l) + s.fluxmneb(i, l) + s.fluxmagn(i, l));
    }
    EXPECT_EQ(s.gext_ind(i), av);
    EXPECT_EQ(s.gneb_ind(i), an);
    EXPECT_EQ(s.v0sysind(i), p(k0 + 4));
    EXPECT_EQ(s.vdsysind(i), p(k0 + 5));
    EXPECT_EQ(s.v0nebind(i), p(k0 + 6));
    EXPECT_EQ(s.vdnebind(i), p(k0 + 7));
    EXPECT_EQ(s.fillfacv(i), s.isleakon == 1 ? p(k0 + 8) : 1.0);
}

struct LayoutCase {
    const char* name;
    int isnebcon, isnebcpl, isleakon, self_con;
};

class SpectraLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SpectraLayouts, EverySolutionFromItsSlots) {
    const LayoutCase c = GetParam();
    auto s = statstest::fresh_state();
    PopulationSpec spec;
    spec.shaped = true;
    spec.isnebcon = c.isnebcon;
    spec.isnebcpl = c.isnebcpl;
    spec.isleakon = c.isleakon;
    spec.self_con = c.self_con;
    statstest::build_population(*s, spec);
    testing::internal::CaptureStdout();
    OpenVESKstatistics(*s);
    testing::internal::GetCapturedStdout();

    for (int i = 1; i <= s->nindivid; ++i) expect_parts(*s, i);

    const int N = s->num_base, k0 = N + s->isnebcpl;
    for (int i = 1; i <= s->nindivid; ++i) {
        for (int l = 1; l <= s->nglambda; ++l) {
            if (c.isnebcpl == 1) {
                // The objective's power law: exponent in single precision, not
                // attenuated, not broadened.
                const double e = static_cast<double>(static_cast<float>(s->popx_now(i, N + 2) - 2.0));
                ASSERT_EQ(s->fluxmagn(i, l), std::fabs(s->popx_now(i, 1)) * s->popx_now(i, N + 1) *
                                                 std::pow(s->grlambda(l) / s->lbd_norm, e));
            } else {
                ASSERT_EQ(s->fluxmagn(i, l), 0.0);
            }
            if (c.isnebcon == 0) {
                ASSERT_EQ(s->fluxmneb(i, l), 0.0);
            }
        }
    }
    EXPECT_EQ(s->gextinct, s->exploded(k0 + 2));
    EXPECT_EQ(s->gnebular, s->exploded(k0 + 3));
    EXPECT_EQ(s->fill_fac, c.isleakon == 1 ? s->exploded(k0 + 8) : 1.0);
    EXPECT_EQ(s->v0sysgal, s->exploded(k0 + 4));
    EXPECT_EQ(s->vdsysgal, s->exploded(k0 + 5));
    EXPECT_EQ(s->v0nebgal, s->exploded(k0 + 6));
    EXPECT_EQ(s->vdnebgal, s->exploded(k0 + 7));
    for (int l = 1; l <= s->nglambda; ++l) ASSERT_EQ(s->vd_sigma(l), s->vdsysgal);
}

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
    s->exploded(k0 + 3) = s->exploded(k0 + 2);
    for (int i = 1; i <= s->nindivid; ++i)
        for (int k = 1; k <= s->numparam; ++k) s->popx_now(i, k) = s->exploded(k);
    testing::internal::CaptureStdout();
    OpenVESKstatistics(*s);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s->ext_diff, 1.0);
    for (int i = 1; i <= s->nindivid; ++i)
        for (int l = 1; l <= s->nglambda; ++l) {
            ASSERT_EQ(s->gindivid(i, l), s->gindivid(1, l));
            ASSERT_EQ(s->fluxmste(i, l), s->flux_ste(l));
            ASSERT_EQ(s->fluxmneb(i, l), s->flux_neb(l));
            ASSERT_EQ(s->fluxmagn(i, l), s->flux_agn(l));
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
    for (int k = 1; k <= s->numparam; ++k) s->exploded(k) = s->popx_now(3, k);
    testing::internal::CaptureStdout();
    OpenVESKstatistics(*s);
    testing::internal::GetCapturedStdout();
    for (int i = 1; i <= s->nindivid; ++i) expect_parts(*s, i);
    for (int l = 1; l <= s->nglambda; ++l) {
        ASSERT_EQ(s->flux_ste(l), s->fluxmste(3, l));
        ASSERT_EQ(s->flux_neb(l), s->fluxmneb(3, l));
        ASSERT_EQ(s->vd_sigma(l), s->vdsysind(3));
    }
    const int k0 = s->num_base;
    EXPECT_EQ(s->ext_diff, std::pow(10.0, -0.4 * (s->exploded(k0 + 3) - s->exploded(k0 + 2)) * s->qlbdnorm));
    EXPECT_NE(s->ext_diff, 1.0);
}

}  // namespace
}  // namespace vesk
