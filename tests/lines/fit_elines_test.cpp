#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>

#include "common/platform.h"
#include "lines/fit_elines.h"
#include "line_spectrum_fixture.h"
#include "reference_blocks.h"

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
    // Every weight 0, every flux not a number, no grid point at all: no
    // fit range, so nothing is fitted and every output keeps its entry value.
    struct Case {
        const char* what;
        void (*change)(LineSpectrumData&);
    };
    const Case cases[] = {
        {"weights 0", [](LineSpectrumData& d) { d.weight.fill(0.0); }},
        {"fluxes not numbers", [](LineSpectrumData& d) { d.flux.fill(std::nan("")); }},
        {"no points", [](LineSpectrumData& d) { d.n = 0; }},
    };
    for (const Case& c : cases) {
        LineSpectrumData d = make_line_spectrum({{6562.8, 300.0}}, 0.0, 1.0, 3);
        c.change(d);
        LineFitOutputs o;
        o.iskeepon = 0;
        testing::internal::CaptureStdout();
        run_line_fit(d, o, FitSettings{.verbose = 1});
        const std::string out = testing::internal::GetCapturedStdout();
        for (int k = 1; k <= 51; ++k) EXPECT_EQ(o.physical(k), -999) << c.what;
        for (double v : o.paramfit) EXPECT_EQ(v, -999.0) << c.what;
        for (double v : o.paramerr) EXPECT_EQ(v, -999.0) << c.what;
        for (double v : {o.prob_psf, o.prob__sf, o.prob_com, o.prob_kew, o.prob_lin, o.prob_sey})
            EXPECT_EQ(v, 0.0) << c.what;
        for (const Vec1<double>* a : {&o.n2halpha, &o.log_n2ha, &o.e___n2ha, &o.elogn2ha, &o.o3_hbeta, &o.log_o3hb,
                                      &o.e___o3hb, &o.elogo3hb})
            for (double v : *a) EXPECT_EQ(v, -999.0) << c.what;
        EXPECT_EQ(o.flag_bpt, -999) << c.what;
        EXPECT_EQ(o.iskeepon, 1) << c.what;
        EXPECT_EQ(o.em_lines(1).substr(0, 5), "[NeV]") << c.what;
        EXPECT_EQ(out.substr(0, 20), "\n    [DE_FitElines]\n") << c.what;
        EXPECT_NE(out.find("    ... STARTING ======>     0\n    ... STARTING ======>     1\n"), std::string::npos)
            << c.what;
        EXPECT_NE(out.find("    ... STARTING ======>    29\n"), std::string::npos) << c.what;
    }
}

TEST(DEFitELines, APixelThatIsNotANumberCountsAsWeightZero) {
    // [NII] + Halpha and [SII] with noise; a flux that is not a number at
    // the Halpha peak, an infinite weight beside it and a flux that is not
    // a number in the [SII] noise window. Each such pixel is left out as a
    // pixel of weight 0 is: the results are those of that spectrum, bit for bit.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    LineSpectrumData bad = make_line_spectrum(
        {{6548.0, 100.0}, {6562.8, 300.0}, {6583.5, 300.0}, {6716.4, 60.0}, {6730.8, 50.0}}, 30.0, 0.5, 9, 6400.0,
        6800.0);
    LineSpectrumData zero = bad;
    for (int i = 1; i <= bad.n; ++i) {
        const double x = bad.grid(i);
        if (x == 6563.0 || x == 6700.0) bad.flux(i) = nan;
        if (x == 6560.0) bad.weight(i) = inf;
        if (x == 6563.0 || x == 6700.0 || x == 6560.0) zero.weight(i) = 0.0;
    }
    LineFitOutputs o_bad, o_zero;
    platform::random_seed(8);
    run_line_fit(bad, o_bad, FitSettings{.condicao = 1});
    platform::random_seed(8);
    run_line_fit(zero, o_zero, FitSettings{.condicao = 1});
    EXPECT_EQ(o_bad.physical(row::Halpha), 1);
    EXPECT_NEAR(o_bad.fit(row::Halpha, 1, 6) / 300.0, 1.0, 0.05);
    EXPECT_EQ(o_bad.physical.vec(), o_zero.physical.vec());
    for (int i = 1; i <= kLineRows * kLineValues; ++i) {
        EXPECT_EQ(o_bad.paramfit(i), o_zero.paramfit(i)) << i;
        EXPECT_EQ(o_bad.paramerr(i), o_zero.paramerr(i)) << i;
    }
    EXPECT_EQ(o_bad.delectro, o_zero.delectro);
    EXPECT_EQ(o_bad.flag_bpt, o_zero.flag_bpt);
}

TEST(DEFitELines, RecoversKnownLinesAtSignalToNoiseThirty) {
    // The full table over S/N 10, 30 and 100 and all seven groups is the
    // disabled test below; here the doublets and the weak [OIII] 4363.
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

// The groups a verbose call started, in order.
std::vector<int> groups_started(const std::string& out) {
    std::vector<int> g;
    const std::string key = "... STARTING ======> ";
    for (std::size_t p = out.find(key); p != std::string::npos; p = out.find(key, p + 1))
        g.push_back(std::stoi(out.substr(p + key.size(), 5)));
    return g;
}

TEST(DEFitELines, ArraysTooShortForTheTableAreRefused) {
    LineSpectrumData d = make_line_spectrum({}, 0.0, 0.0, 1, 5000.0, 5100.0);
    LineFitOutputs o;
    o.paramfit.resize(100, 5.0);
    testing::internal::CaptureStdout();
    run_line_fit(d, o);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [DE_FitELines] array extents differ@@@\n");
    EXPECT_EQ(o.iskeepon, 0);
    EXPECT_EQ(o.paramfit(1), 0.0);  // untouched
}

// Recovery of known lines in groups 0, 1, 2, 4, 13, 16 and 26 over 40
// realisations at S/N 10, 30 and 100: minutes, so run by hand with
//   build/tests/test_lines --gtest_also_run_disabled_tests --gtest_filter='*RecoveryTable*'
// It prints the RMS flux, velocity and doublet-ratio errors and checks the
// limits of each S/N.
TEST(DEFitELines, DISABLED_RecoveryTable) {
    const LineTable t = build_line_table();
    platform::random_seed(1);
    std::printf("%-10s %9s %4s %3s  %-23s  %-23s\n", "line", "lambda", "S/N", "n", "flux RMS % (best mean med)",
                "vel RMS km/s (best mean med)");
    struct Level {
        double sn, flux, vel;
    };
    for (const Level lv : {Level{10.0, 0.15, 15.0}, Level{30.0, 0.05, 5.0}, Level{100.0, 0.02, 2.0}}) {
        const RecoveryStats st = recover_lines(lv.sn, 40, {0, 1, 2, 4, 13, 16, 26}, 1000);
        for (const auto& [k, s] : st.rows) {
            std::printf("%-10s %9.1f %4.0f %3d  %6.2f %6.2f %6.2f    %6.2f %6.2f %6.2f\n", t.names(k).c_str(),
                        t.paramlbd(k), lv.sn, s.count, 100 * st.rms_flux(k, 1), 100 * st.rms_flux(k, 2),
                        100 * st.rms_flux(k, 3), st.rms_vel(k, 1), st.rms_vel(k, 2), st.rms_vel(k, 3));
            for (int b = 1; b <= 3; ++b) {
                EXPECT_LE(st.rms_flux(k, b), lv.flux) << k << " " << lv.sn;
                EXPECT_LE(st.rms_vel(k, b), lv.vel) << k << " " << lv.sn;
            }
        }
        const double nii = std::sqrt(st.nii2 / st.nii_count), oiii = std::sqrt(st.oiii2 / st.oiii_count);
        std::printf("ratio [NII] 6583.5/6548 RMS %.2f %% (%d), [OIII] 5006.8/4958.9 RMS %.2f %% (%d)\n\n", 100 * nii,
                    st.nii_count, 100 * oiii, st.oiii_count);
        if (lv.sn == 30.0) {
            EXPECT_LE(nii, 0.05);
            EXPECT_LE(oiii, 0.05);
        }
    }
}

TEST(DEFitELines, NoLineWhereGroupsZeroAndOneLieEndsTheLoop) {
    // Every pixel counts but holds nothing: groups 0 and 1 lie wholly in the
    // range and give no usable line, so no other group is fitted.
    LineSpectrumData d = make_line_spectrum({}, 0.0, 0.0, 1);
    LineFitOutputs o;
    testing::internal::CaptureStdout();
    run_line_fit(d, o, FitSettings{.verbose = 1});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(groups_started(out), (std::vector<int>{0, 1}));
    EXPECT_NE(out.find("    Flag_BPT: -999\n\n    Em_Lines     FIT    Flag   ORDER      Lambda"), std::string::npos);
    EXPECT_EQ(out.find("Compute gaseous"), std::string::npos);  // condicao 0
    // A verbose call gives the names their wavelengths; a quiet one does not.
    EXPECT_EQ(o.em_lines(28), "[OIII]   5006.80000");
    EXPECT_EQ(o.em_lines(11), "Hepsilon 3970.10000");
    EXPECT_EQ(o.em_lines(9), "H8HeI    3889.00000");
    testing::internal::CaptureStdout();
    run_line_fit(d, o, FitSettings{.condicao = 1});
    const std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.em_lines(28), "[OIII]");
    EXPECT_EQ(o.em_lines(11), "Hepsilon");
    // The estimation prints whatever the verbosity; nothing was usable.
    EXPECT_EQ(quiet.substr(0, 45), "\n    ... Compute gaseous physical conditions\n");
    EXPECT_EQ(o.telectro, 10000.0);
    EXPECT_EQ(o.delectro, 100.0);
}

TEST(DEFitELines, TheResultTable) {
    LineSpectrumData d = make_line_spectrum({}, 0.0, 0.0, 1);
    LineFitOutputs o;
    testing::internal::CaptureStdout();
    run_line_fit(d, o, FitSettings{.verbose = 1});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string sep = "    " + std::string(240, '-') + "\n";
    const std::string minus = "   -999.0000  +/-   -999.0000";
    std::string rows;
    for (int i = 0; i < 7; ++i) rows += minus;
    const std::string nev = sep + "    [NeV]       -999       0     100" + rows + "\n" + std::string(36, ' ') + rows +
                            "\n" + std::string(36, ' ') + rows + "\n";
    const std::string header = "\n    Em_Lines     FIT    Flag   ORDER"
             "      Lambda        lbd Error   Amplitude        Amp Error       Sigma        Sig Error"
             "    Velocity        Vel Error     Y-shift          Y Error      Fluxes        Flx Error"
             "          EW         EW Error\n";
    EXPECT_NE(out.find(header + nev), std::string::npos)
        << out.substr(0, 2000);
    EXPECT_NE(out.find(sep + "    Halpha      -999       0       0"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - sep.size() - 19), sep + "    [DE_FitElines]\n");
}

TEST(DEFitELines, GroupThreeIsSkippedWhenTheOiiiDoubletFails) {
    // [NII] + Halpha good; the [OIII] lines of equal flux fail their ratio.
    platform::random_seed(12);
    LineSpectrumData d = make_line_spectrum(
        {{6548.0, 100.0}, {6562.8, 300.0}, {6583.5, 300.0}, {4958.9, 200.0}, {5006.8, 200.0}}, 30.0, 0.0, 1, 2750.0,
        9750.0, 1.0, 0.1);
    LineFitOutputs o;
    testing::internal::CaptureStdout();
    run_line_fit(d, o, FitSettings{.verbose = 1});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<int> g = groups_started(out);
    ASSERT_GE(g.size(), 4u);
    EXPECT_EQ(std::vector<int>(g.begin(), g.begin() + 4), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(o.physical(row::OIII4959), 0);
    EXPECT_EQ(o.physical(row::OIII5007), 1);  // back on the [NII] widths
    for (int k : {row::NII6548, row::Halpha, row::NII6584}) EXPECT_EQ(o.physical(k), 1) << k;
    EXPECT_NEAR(o.log_n2ha(1), 0.0, 1e-3);
}

TEST(DEFitELines, OiiiFourThreeSixThreeIsCheckedWhenHeliumSixSixSevenEightIsNotFitted) {
    // The spectrum ends before HeI 6678: [OIII] 4363, as strong as 4959, is
    // judged after the loop, and its ratio to the doublet rejects it.
    platform::random_seed(31);
    LineSpectrumData d = make_line_spectrum({{4958.9, 100.0}, {5006.8, 298.0}, {4363.2, 100.0}}, 20.0, 0.0, 1,
                                            2750.0, 6600.0, 1.0, 0.1);
    LineFitOutputs o;
    testing::internal::CaptureStdout();
    run_line_fit(d, o, FitSettings{.verbose = 1});
    const std::string out = testing::internal::GetCapturedStdout();
    // Group 14 needs [NII], 16 needs [SII]; 17 is started with nothing in range.
    const std::vector<int> g = groups_started(out);
    EXPECT_EQ(std::vector<int>(g.end() - 15, g.end()),
              (std::vector<int>{13, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
    EXPECT_NE(out.find("... Verifying [OIII] 4363 weak-line for Te"), std::string::npos);
    EXPECT_GT(out.find("... Verifying [OIII] 4363"), out.find("... STARTING ======>    29"));
    EXPECT_EQ(o.physical(row::OIII4363), 0);
    EXPECT_NE(o.fit(row::OIII4363, 1, 6), -999.0);
    EXPECT_EQ(o.physical(row::OIII5007), 1);
}

TEST(DEFitELines, GasOfKnownTemperatureAndDensity) {
    // Noise-free lines of gas at 12000 K and 200 cm^-3 (ratios from the
    // independent five-level atom), log [NII]/Halpha -0.7, log [OIII]/Hbeta
    // 0.3, Halpha/Hbeta 2.86, sigma 2 A, one velocity; weights for an error
    // of 1e-3 of the [OIII] 5007 peak.
    const auto gas = testlines::read_blocks("atom_refs.txt").at("gas_12000K_200cm3").at(0);
    const double o5007 = 1000.0, o4959 = o5007 / gas[2], o4363 = (o4959 + o5007) / gas[1];
    const double hb = o5007 / std::pow(10.0, 0.3), ha = 2.86 * hb, n2 = ha * std::pow(10.0, -0.7);
    const double s1 = o5007 / 4.0, s2 = s1 / gas[0];
    platform::random_seed(77);
    LineSpectrumData d = make_line_spectrum({{6548.0, n2 / 3.0}, {6562.8, ha}, {6583.5, n2}, {4958.9, o4959},
                                             {5006.8, o5007}, {4861.3, hb}, {4363.2, o4363}, {6716.4, s1},
                                             {6730.8, s2}},
                                            40.0, 0.0, 1, 2750.0, 9750.0, 1.0, 1e-3 * peak(o5007));
    LineFitOutputs o;
    testing::internal::CaptureStdout();
    run_line_fit(d, o, FitSettings{.condicao = 1});
    testing::internal::GetCapturedStdout();
    for (int k : {row::NII6548, row::Halpha, row::NII6584, row::OIII4959, row::OIII5007, row::Hbeta, row::OIII4363,
                  row::SII6716, row::SII6731})
        EXPECT_EQ(o.physical(k), 1) << k;
    EXPECT_EQ(o.flag_bpt, 0);
    EXPECT_NEAR(o.telectro / 12000.0, 1.0, 0.02);
    EXPECT_NEAR(o.delectro / 200.0, 1.0, 0.05);
    EXPECT_NEAR(o.log_n2ha(1), -0.7, 0.01);
    EXPECT_NEAR(o.log_o3hb(1), 0.3, 0.01);
    EXPECT_GT(o.prob__sf, 90.0);
}

}  // namespace
}  // namespace vesk
