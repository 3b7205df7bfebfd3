#include "products/report_ascii.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "numeric/smoothing.h"
#include "products/tables_fixture.h"
#include "synthesis/de_synthesis.h"
#include "synthesis/objective.h"
#include "testkit.h"

namespace vesk {
namespace {

std::unique_ptr<modvariabletype> state(int nindivid = 7) {
    auto s = std::make_unique<modvariabletype>();
    fixture::fill_state(*s, nindivid);
    return s;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The first line that holds a label, or "" when there is none.
std::string line_with(const std::string& text, const std::string& label) {
    for (const std::string& l : lines_of(text))
        if (l.find(label) != std::string::npos) return l;
    return {};
}

// The index of the first line that begins with a text (the count when none does).
std::size_t line_starting(const std::vector<std::string>& lines, const std::string& head) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(head, 0) == 0) return i;
    return lines.size();
}

std::string report(const modvariabletype& s) {
    testing::internal::CaptureStdout();
    std::string text = report_text(report_inputs(s));
    testing::internal::GetCapturedStdout();
    return text;
}

TEST(Report, MatchesTheGoldenFiles) {
    for (int k : {7, 25}) {
        auto s = state(k);
        const std::string text = report(*s);
        EXPECT_EQ(text,
                  testkit::slurp(std::string(VESK_FIXTURES) + "/products/report_k" + std::to_string(k) + ".golden"))
            << k;
        const auto lines = lines_of(text);
        EXPECT_EQ(lines[0].size(), 83u);
        EXPECT_EQ(lines[1].size(), 83u);
        EXPECT_EQ(lines[62].size(), 175u);
        for (int j = 64; j <= 67; ++j) EXPECT_EQ(lines[static_cast<std::size_t>(j - 1)].size(), 175u) << j;
    }
}

TEST(Report, ChainsContinueOnLinesOfTwenty) {
    auto s = state(25);
    const auto lines = lines_of(report(*s));
    const std::size_t av = line_starting(lines, "AV   ");
    ASSERT_LT(av + 9, lines.size());
    // AV, chi2 and Mass: 20 values, then 5 on a line of their own.
    for (std::size_t r : {av, av + 2, av + 4}) {
        EXPECT_EQ(lines[r].size(), 5u + 20u * 12u - 2u) << lines[r];
        EXPECT_EQ(lines[r + 1].size(), 5u * 12u - 2u) << lines[r + 1];
    }
    // The two unlabelled rows: 20 values of 15 columns, then 5.
    for (std::size_t r : {av + 6, av + 8}) {
        EXPECT_EQ(lines[r].size(), 300u);
        EXPECT_EQ(lines[r + 1].size(), 75u);
    }
    EXPECT_EQ(lines[av + 6].substr(0, 15), "           0.31");
    EXPECT_EQ(lines[av + 7].substr(0, 15), "           0.51");
    // Each component row of x_j continues without its index.
    const std::size_t x = line_starting(lines, "    1     ");
    EXPECT_EQ(lines[x].size(), 5u + 20u * 12u);
    EXPECT_EQ(lines[x + 1], "     " + lines[x + 1].substr(5));
    EXPECT_EQ(lines[x + 1].size(), 5u * 12u);
}

TEST(Report, PowerLawLeakageAndTheOffsetsOfTheVector) {
    // Nebular and power-law components on: N = 6, p = 1, the kinematics and
    // extinctions move one slot up, leakage reads the filling factor.
    auto s = state(7);
    s->isnebcon = 1, s->isnebcpl = 1, s->isleakon = 1;
    s->num_base = 6;
    s->numparam = 15;
    s->s_fluxes.resize(40, 6, 1.0);
    s->fluxnorm(5) = 1e-18, s->fluxnorm(6) = 1e-18;
    const double best[] = {0.97, 0.1, 0.2, 0.3, 0.4, 0.05, 0.02, 1.5, 0.42, 0.44, 36.0, 121.0, 21.0, 81.0, 0.64};
    for (int k = 1; k <= 15; ++k) s->exploded(k) = best[k - 1];
    s->popx_now.resize(7, 15, 0.0);
    for (int i = 1; i <= 7; ++i) {
        for (int k = 1; k <= 7; ++k) s->popx_now(i, k) = 0.2;
        s->popx_now(i, 9) = 0.5 + 0.01 * i;  // A_V
        s->popx_now(i, 10) = 0.25;           // A_V of the nebular component
        s->popx_now(i, 11) = 40.0 + i;       // velocity
    }
    s->power_law_exponent = s->exploded(8) - 2.0;
    const std::string text = report(*s);
    EXPECT_EQ(line_with(text, "[alpha Power-Law]").substr(0, 5), "-0.50");
    EXPECT_EQ(line_with(text, "[v0_min"), "  36.00" + std::string(34, ' ') + "[v0_min  (km/s)]    21.00" +
                                              std::string(10, ' ') + "[v0_neb  (km/s)]  301");
    EXPECT_EQ(line_with(text, "[vd_min").substr(0, 7), " 121.00");
    EXPECT_EQ(line_with(text, "[AV_min"), " 0.4200" + std::string(34, ' ') + "[AV_min  (mag)]      0.44" +
                                              std::string(10, ' ') + "[AV_neb  (mag)]      0.64" +
                                              std::string(10, ' ') + "[Filling Factor]");
    const auto lines = lines_of(text);
    const std::size_t chains = line_starting(lines, "AV   ");
    ASSERT_LT(chains + 4, lines.size());
    EXPECT_EQ(lines[chains].substr(0, 17), "AV       0.5100  ");
    EXPECT_EQ(lines[chains + 3].substr(0, 15), "           0.25");
    EXPECT_EQ(lines[chains + 4].substr(0, 15), "          41.00");
    // Four stellar rows in the population table and in each chains block.
    EXPECT_EQ(line_with(text, "    5   "), "");
}

// Flux_tot takes the nebular strength the model used: the nebular slot when
// it is free (self_con 0); with self_con 1 or 2 the model never reads it.
TEST(Report, FluxTotalFollowsTheNebularStrengthTheModelUsed) {
    for (int self_con : {0, 1, 2}) {
        std::vector<std::string> totals;
        for (double slot : {0.05, 5.0e4}) {
            auto s = state(7);
            s->isnebcon = 1, s->self_con = self_con;
            s->exploded(s->num_base + 1) = slot;
            totals.push_back(line_with(report(*s), "[Flux_tot"));
        }
        ASSERT_FALSE(totals[0].empty());
        if (self_con == 0) EXPECT_NE(totals[0], totals[1]);
        else EXPECT_EQ(totals[0], totals[1]) << "self_con " << self_con;
    }
}

TEST(Report, MassColumnsShowTheMarkerWhenNoMassCanBeFormed) {
    auto s = state(7);
    for (int j = 1; j <= 4; ++j) s->fluxnorm(j) = 0.0;
    const auto lines = lines_of(report(*s));
    for (int j = 64; j <= 67; ++j) {
        const std::string& row = lines[static_cast<std::size_t>(j - 1)];
        EXPECT_EQ(row.substr(22, 12), " -9.9900E+04") << row;
        EXPECT_EQ(row.substr(36, 12), " -9.9900E+04") << row;
    }
    EXPECT_EQ(line_with(report(*s), "[Mini_tot"), " 0.00000E+00" + std::string(28, ' ') + " [Mini_tot (?\?\?)]");
}

TEST(Report, NoNaNOrInfinityIsWritten) {
    auto s = state(7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s->galsnorm = nan;
    s->qlbdnorm = std::numeric_limits<double>::infinity();
    s->exploded(8) = nan;
    s->grfluxes(10) = nan;
    s->popx_now(2, 6) = nan;
    s->basechi2(1) = nan;
    const std::string text = report(*s);
    EXPECT_EQ(text.find("NaN"), std::string::npos);
    EXPECT_EQ(text.find("Inf"), std::string::npos);
    EXPECT_EQ(line_with(text, "[fobs_norm").substr(0, 12), "************");  // -999 does not fit 1p,e12.6
    EXPECT_EQ(line_with(text, "[v0_min").substr(0, 7), "-999.00");
}

// The objective never reads the kinematic slots: the fit scores every
// solution, and makes the best model, on the base broadened with the
// reference kinematics that the best vector carries. A solution equal to the
// best in all but its own fitted kinematics gets the best model's
// chi-square; on the bare base it would come out higher.
TEST(Report, SolutionsAreScoredOnTheBaseTheBestModelWasMadeOn) {
    auto s = state(7);
    const int n = s->nglambda, N = s->num_base;
    for (int j = 1; j <= N; ++j)
        for (int k = 1; k <= n; ++k) {
            const double d = (fixture::lambda(k) - (5020.0 + 25.0 * j)) / 6.0;
            s->s_fluxes(k, j) = 1.0 + 0.1 * j - 0.5 * std::exp(-d * d);
        }
    s->exploded(8) = 35.0, s->exploded(9) = 450.0, s->exploded(10) = 35.0, s->exploded(11) = 450.0;
    for (int k = 1; k <= 11; ++k) s->popx_now(3, k) = s->exploded(k);
    s->popx_now(3, 8) = 61.0, s->popx_now(3, 9) = 380.0;  // the member's own fitted kinematics

    // The best model as the fit makes it: the base broadened with the
    // reference kinematics, then the objective.
    Mat1<double> broadened(static_cast<std::size_t>(n), static_cast<std::size_t>(N));
    const Vec1<double> sigma(static_cast<std::size_t>(n), s->exploded(9));
    for (int j = 1; j <= N; ++j)
        LOSVDSmooth(s->grlambda, s->s_fluxes.column(j), s->grlambda, broadened.column(j), s->exploded(8), sigma,
                    kWorkingBaseKernel, n, n, 1);
    Vec1<double> w(static_cast<std::size_t>(n), 0.0), x(s->exploded);
    double chi2_0 = 0.0, chi2 = 0.0, bal = 0.0, adev = 0.0;
    for (int k = 1; k <= n; ++k) {
        if (s->grerrors(k) > 0.0 && s->grmasked(k) == 0.0) w(k) = 1.0 / (s->grerrors(k) * s->grerrors(k));
        chi2_0 += s->grfluxes(k) * s->grfluxes(k) * w(k);
    }
    int feasible = 1;
    obj_func(broadened, s->grlambda, s->grfluxes, w, s->red_term, s->synthesy, chi2_0, x, s->fluxnorm, s->qhc_base,
             s->oel_nebf, s->qlbdline, s->paramfit, s->paramerr, s->physical, n, N, s->flag_bpt, kLineRows, kLineValues,
             chi2, bal, adev, s->lbd_norm, s->qlbdnorm, 1, s->isnebcon, s->isnebcpl, s->isleakon, s->self_con,
             feasible);

    const std::string text = report(*s);
    const double best = std::stod(line_with(text, "[chi2/Nl_eff]").substr(0, 12));
    const auto lines = lines_of(text);
    const std::size_t row = line_starting(lines, "chi2 ");
    ASSERT_LT(row, lines.size());
    std::istringstream values(lines[row].substr(5));
    std::vector<double> chi2_row;
    for (double v; values >> v;) chi2_row.push_back(v);
    ASSERT_EQ(chi2_row.size(), 7u);
    EXPECT_NEAR(chi2_row[2], best, 1e-4 * best) << lines[row];
    // The other members differ from the best in their weights and scores.
    EXPECT_GT(std::fabs(chi2_row[0] - best), 1e-3 * best) << lines[row];
}

TEST(Report, ReplacesThePlaceholderWholeOrReportsAndLeavesIt) {
    testkit::TempDir dir;
    auto s = state(7);
    testkit::spit("gal.ascii", "placeholder\n");
    ReportInputs in = report_inputs(*s);
    in.output_file = "  gal.ascii  ";
    in.spectrum_log = "gal.LOG";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ExportASCII(in));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testkit::slurp("gal.ascii"), report(*s));

    in.output_file = "missing/gal.ascii";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ExportASCII(in));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ExportASCII] report not written@@@@@@"), std::string::npos) << out;
    EXPECT_NE(out.find("... file_out: missing/gal.ascii"), std::string::npos);
    EXPECT_NE(testkit::slurp("gal.LOG").find("... reason: No such file or directory"), std::string::npos);
    // Nothing but the report, the log and no temporary file.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace vesk
