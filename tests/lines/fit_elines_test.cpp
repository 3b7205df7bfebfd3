#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "common/platform.h"
#include "lines/fit_elines.h"
#include "line_spectrum_fixture.h"

namespace vesk {
namespace {

using namespace testlines;

TEST(LineTable, RowsGroupsAndMarks) {
    const LineTable t = build_line_table();
    ASSERT_EQ(t.names.size(), 51);
    int fitted = 0;
    std::map<int, int> per_group;
    for (int k = 1; k <= 51; ++k) {
        EXPECT_EQ(t.indexado(k), k);
        ++per_group[t.hierarchy(k)];
        if (t.hierarchy(k) <= 29) ++fitted;
        if (k > 1) {
            EXPECT_GT(t.paramlbd(k), t.paramlbd(k - 1));
        }
    }
    EXPECT_EQ(fitted, 41);
    EXPECT_EQ(per_group[100], 10);
    for (int g = 0; g <= 29; ++g) EXPECT_TRUE(per_group[g] >= 1 && per_group[g] <= 3) << g;
    EXPECT_EQ(t.names(28), "[OIII]");
    EXPECT_EQ(t.paramlbd(28), 5006.8);
    EXPECT_EQ(t.names(11), "Hepsilon");
    EXPECT_EQ(t.hierarchy(41), 0);
    EXPECT_EQ(t.par_flag(41), -1);
    EXPECT_EQ(t.par_flag(40), 1);
    EXPECT_EQ(t.tie_weight(40), 1.0);
    EXPECT_EQ(t.tie_weight(42), 3.0);
    EXPECT_EQ(t.tie_weight(41), 0.0);
}

TEST(FitRange, EndsIncludedGroupHundredNever) {
    // A grid whose first pixel of positive weight, moved up by 600 km/s,
    // falls exactly on [NII] 6548.
    double w0 = 6548.0 / kWiden600;
    while (w0 * kWiden600 < 6548.0) w0 = std::nextafter(w0, 1e9);
    while (w0 * kWiden600 > 6548.0) w0 = std::nextafter(w0, 0.0);
    ASSERT_EQ(w0 * kWiden600, 6548.0);
    const Vec1<double> grid{6000.0, w0, 6600.0, 7000.0};
    Vec1<double> weight{0.0, 1.0, 1.0, 0.0};
    double lmin = 0, lmax = 0;
    line_fit_range(grid, weight, 4, lmin, lmax);
    EXPECT_EQ(lmin, 6548.0);
    EXPECT_EQ(lmax, 6600.0 * kShrink600);

    const LineTable t = build_line_table();
    GroupFit g;
    Vec1<int> rank;
    EXPECT_EQ(select_group_rows(t, 0, lmin, lmax, g, rank), 3);
    EXPECT_EQ(rank.vec(), (std::vector<int>{40, 41, 42}));
    EXPECT_EQ(g.partofit.vec(), (std::vector<double>{6548.0, 6562.8, 6583.5}));
    EXPECT_EQ(g.flag2fit.vec(), (std::vector<int>{1, -1, 1}));
    EXPECT_EQ(select_group_rows(t, 0, std::nextafter(6548.0, 1e9), lmax, g, rank), 3);
    EXPECT_EQ(rank.vec(), (std::vector<int>{41, 42}));

    // Over the whole table the groups 0 .. 29 take every row but the ten of group 100.
    std::set<int> taken;
    for (int ig = 0; ig <= 29; ++ig) {
        select_group_rows(t, ig, 0.0, 1e9, g, rank);
        taken.insert(rank.begin(), rank.end());
    }
    EXPECT_EQ(taken.size(), 41u);
    for (int k : {1, 8, 10, 27, 29, 30, 31, 32, 33, 36}) EXPECT_EQ(taken.count(k), 0u) << k;

    // No pixel of positive weight: an empty range.
    weight.fill(0.0);
    line_fit_range(grid, weight, 4, lmin, lmax);
    EXPECT_GT(lmin, lmax);
}

TEST(DEFitELines, NothingToFitLeavesEveryOutputUnmeasured) {
    LineSpectrumData d = make_line_spectrum({{6562.8, 300.0}}, 0.0, 1.0, 3);
    d.weight.fill(0.0);
    LineFitOutputs o;
    o.iskeepon = 0;
    testing::internal::CaptureStdout();
    run_line_fit(d, o, FitSettings{.verbose = 1});
    const std::string out = testing::internal::GetCapturedStdout();
    for (int k = 1; k <= 51; ++k) EXPECT_EQ(o.physical(k), -999);
    for (double v : o.paramfit) EXPECT_EQ(v, -999.0);
    for (double v : o.paramerr) EXPECT_EQ(v, -999.0);
    for (double v : {o.prob_psf, o.prob__sf, o.prob_com, o.prob_kew, o.prob_lin, o.prob_sey}) EXPECT_EQ(v, 0.0);
    for (const Vec1<double>* a : {&o.n2halpha, &o.log_n2ha, &o.e___n2ha, &o.elogn2ha, &o.o3_hbeta, &o.log_o3hb,
                                  &o.e___o3hb, &o.elogo3hb})
        for (double v : *a) EXPECT_EQ(v, -999.0);
    EXPECT_EQ(o.flag_bpt, -999);
    EXPECT_EQ(o.iskeepon, 1);
    EXPECT_EQ(o.em_lines(1).substr(0, 5), "[NeV]");
    EXPECT_EQ(out.substr(0, 20), "\n    [DE_FitElines]\n");
    EXPECT_NE(out.find("    ... STARTING ======>     0\n    ... STARTING ======>     1\n"), std::string::npos);
    EXPECT_NE(out.find("    ... STARTING ======>    29\n"), std::string::npos);
}

TEST(DEFitELines, RecoversKnownLinesAtSignalToNoiseThirty) {
    // The full table over S/N 10, 30 and 100 and all seven groups is printed
    // by tools/lines_recovery; here the doublets and the weak [OIII] 4363.
    platform::random_seed(2024);
    const RecoveryStats st = recover_lines(30.0, 10, {0, 1, 13}, 500);
    for (int k : {17, 26, 28, 40, 41, 42}) {
        ASSERT_EQ(st.rows.at(k).count, 10) << k;
        for (int b = 1; b <= 3; ++b) {
            EXPECT_LE(st.rms_flux(k, b), 0.05) << k << " " << b;
            EXPECT_LE(st.rms_vel(k, b), 5.0) << k << " " << b;
        }
    }
    EXPECT_LE(std::sqrt(st.nii2 / st.nii_count), 0.05);
    EXPECT_LE(std::sqrt(st.oiii2 / st.oiii_count), 0.05);
}

}  // namespace
}  // namespace vesk
