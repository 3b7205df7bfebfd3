// The statistics are sized to each spectrum and released at its end.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "stats/statistics.h"
#include "stats_fixture.h"

namespace vesk {
namespace {

using statstest::PopulationSpec;

void expect_extents(const modvariabletype& s, int N, int n, int nst) {
    const int na = s.nremages, np = s.nz + 2;
    for (const Mat1<double>* m : {&s.gindivid, &s.fluxmste, &s.fluxmneb, &s.fluxmagn}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), n);
    }
    for (const Mat1<double>* m : {&s.flux_vec, &s.mini_vec, &s.mcor_vec}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), nst);
    }
    for (const Mat1<double>* m : {&s.flmeline, &s.ew_eline, &s.flmepagb, &s.ewlftrgt, &s.continua, &s.centrado}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), 4);
    }
    for (const Mat1<double>* m : {&s.sfhlages, &s.sfhmages}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), na);
    }
    for (const Mat1<double>* m : {&s.sfhsages, &s.sfhnages, &s.mass_ass}) {
        EXPECT_EQ(m->rows(), N);
        EXPECT_EQ(m->cols(), np);
    }
    for (const Vec1<double>* v : {&s.vd_sigma, &s.gauxilia, &s.flux_ste, &s.flux_neb, &s.flux_agn})
        EXPECT_EQ(v->size(), n);
    for (const Vec1<double>* v :
         {&s.v0sysind, &s.fillfacv, &s.mini_gal, &s.log_qhp_, &s.log_lgal, &s.chi2_val, &s.chi2_red, &s.adev_val})
        EXPECT_EQ(v->size(), N);
    for (const Vec1<double>* v : {&s.log_ages, &s.fsingvec, &s.msingvec, &s.auxiliar}) EXPECT_EQ(v->size(), nst);
    for (const Vec1<double>* v : {&s.fluxebst, &s.ew_cebst, &s.fpagbdev}) EXPECT_EQ(v->size(), 4);
    for (const Vec1<double>* v : {&s.sfhlbage, &s.sfhl_dev}) EXPECT_EQ(v->size(), na);
    for (const Vec1<double>* v : {&s.logsages, &s.fwhmlogt, &s.sfhsbage, &s.sfhnbage, &s.massbest})
        EXPECT_EQ(v->size(), np);
}

void expect_released(modvariabletype& s) {
    const StatsArrays a = stats_arrays(s);
    for (const Vec1<double>* v : a.vectors) EXPECT_TRUE(v->empty());
    for (const Mat1<double>* m : a.matrices) EXPECT_TRUE(m->empty());
}

TEST(StatsLifecycle, EachSpectrumSizedAnewAndReleasedSilently) {
    auto s = statstest::fresh_state();
    // Released before any statistics, and twice: nothing printed.
    testing::internal::CaptureStdout();
    closeveskstatistics(*s);
    closeveskstatistics(*s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    struct Spectrum {
        int N, points;
        std::vector<double> ages;
    };
    for (const Spectrum& sp :
         {Spectrum{5, 1001, {1.0e8, 5.0e8, 2.0e9, 8.0e9}}, Spectrum{7, 801, {1.0e8, 1.0e8 + 0.3, 3.0e9}}}) {
        PopulationSpec spec;
        spec.N = sp.N;
        spec.points = sp.points;
        spec.ages = sp.ages;
        statstest::build_population(*s, spec);
        testing::internal::CaptureStdout();
        OpenVESKstatistics(*s);
        testing::internal::GetCapturedStdout();
        expect_extents(*s, sp.N, sp.points, static_cast<int>(sp.ages.size()));
        EXPECT_EQ(statstest::first_not_finite(*s), "");

        testing::internal::CaptureStdout();
        closeveskstatistics(*s);
        closeveskstatistics(*s);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        expect_released(*s);
    }
    // Ninety-four different arrays.
    const StatsArrays a = stats_arrays(*s);
    std::set<const void*> distinct(a.vectors.begin(), a.vectors.end());
    distinct.insert(a.matrices.begin(), a.matrices.end());
    EXPECT_EQ(a.vectors.size(), 76u);
    EXPECT_EQ(a.matrices.size(), 18u);
    EXPECT_EQ(distinct.size(), 94u);
}

}  // namespace
}  // namespace vesk
