// The plot configuration: the default file, positional reading, the manual
// axis checks and the failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "common/text.h"
#include "config_helpers.h"
#include "input/plot_config.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;

// The values of one read, held in a run-state group.
struct PlotRead {
    StateConfig s;
    std::string arq = "PLOT.config";
    std::string log = "run.LOG";
    // Comes back as 0 when the file is missing or cannot be read to its end. Corrected values and
    // axis warnings leave it at 1.
    int iskeepon = 1;
    int verbose = 0;
    std::string out;  // terminal

    // Does not reset s, so values that a test puts there beforehand are still present when the
    // reader starts.
    void read() {
        testing::internal::CaptureStdout();
        ReadPLOTcon(arq, log, s.axesvesk, s.m_frames, s.mp1_mode, s.mp2_mode, s.mp3_mode, s.itext_on, s.icolourz,
                    s.isfhvesk, s.izoom_in, s.red_plot, s.typesynt, iskeepon, verbose);
        out = testing::internal::GetCapturedStdout();
    }
};

// Builds the default file with the values on some lines exchanged. value_edit keeps each line from
// its # on and throws if there is none, so only lines with commentary can be named. The last edit
// of a line wins.
std::string with_values(const std::vector<std::pair<int, std::string>>& values) {
    const std::string def = default_plot_config();
    std::vector<cfgtest::Edit> edits;
    for (const auto& [line, v] : values) edits.push_back(cfgtest::value_edit(def, line, v));
    return cfgtest::edited(def, edits);
}

TEST(ConfigPlotDefault, WrittenByteForByteAndNeverOverAFile) {
    testkit::TempDir tmp;
    std::filesystem::create_directory("plots");
    Create_PLOT("plots/PLOT.config");
    const std::string text = slurp("plots/PLOT.config");
    EXPECT_EQ(text, cfgtest::fixture("default_plot_config.txt"));
    auto lines = cfgtest::split_lines(text);
    ASSERT_EQ(lines.size(), 38u);
    for (int n = 1; n <= 38; ++n) {
        const std::string& l = lines[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(char_count(l), 73u) << "line " << n;
        EXPECT_EQ(l.size(), n >= 30 && n <= 32 ? 74u : 73u) << "line " << n;
    }

    // A user's file, even one that a check rejects, is never replaced.
    spit("plots/PLOT.config", "manual and wrong\n");
    Create_PLOT("plots/PLOT.config");
    EXPECT_EQ(slurp("plots/PLOT.config"), "manual and wrong\n");
    // A single directory entry shows that no temporary or backup file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("plots"), std::filesystem::directory_iterator()), 1);
}

TEST(ConfigPlotDefault, UnwritablePlaceIsReported) {
    testkit::TempDir tmp;
    testing::internal::CaptureStdout();
    // The parent directory is missing and must not be created. The failure goes to the terminal
    // and the call returns normally.
    Create_PLOT("no/such/PLOT.config");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Create_PLOT] default not written @@@@"), std::string::npos) << out;
    EXPECT_NE(out.find("[Create_PLOT] Reason: No such file or directory"), std::string::npos) << out;
    EXPECT_FALSE(platform::exists("no/such/PLOT.config"));
}

TEST(ConfigPlotRead, DefaultFileReadsBack) {
    testkit::TempDir tmp;
    Create_PLOT("PLOT.config");
    PlotRead r;
    // Without these values the zeros expected below could simply be the starting state; now the
    // reader must have set them.
    r.s.axesvesk.fill(9.0);
    r.s.izoom_in = 1;
    r.read();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.iskeepon, 1);
    EXPECT_EQ(r.s.m_frames, 3);
    EXPECT_EQ(r.s.mp1_mode.vec(), (std::vector<int>{1, 2, 2, 2, 1}));
    EXPECT_EQ(r.s.mp2_mode.vec(), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(r.s.mp3_mode.vec(), (std::vector<int>{1, 1}));
    EXPECT_EQ(r.s.itext_on, 1);
    EXPECT_EQ(r.s.icolourz, 1);
    EXPECT_EQ(r.s.isfhvesk, 1);
    EXPECT_EQ(r.s.typesynt, "auto");
    EXPECT_EQ(r.s.izoom_in, 0);
    EXPECT_EQ(r.s.axesvesk.vec(), std::vector<double>(6, 0.0));
    EXPECT_EQ(r.s.red_plot, 1);
    EXPECT_FALSE(platform::exists("run.LOG"));
}

TEST(ConfigPlotRead, FramesBroughtIntoOneToThree) {
    // A number outside 1 to 3 moves to the nearer end, so -5 gives 1 and 7 gives 3, and this does
    // not count as a failure.
    const std::pair<std::string, int> cases[] = {{"0", 1}, {"-5", 1}, {"7", 3}, {"2", 2}, {"000001", 1}};
    for (const auto& [value, expect] : cases) {
        testkit::TempDir tmp;
        spit("PLOT.config", with_values({{9, value}}));
        PlotRead r;
        r.read();
        EXPECT_EQ(r.s.m_frames, expect) << value;
        EXPECT_EQ(r.iskeepon, 1) << value;
    }
}

// Manual axis limits: each failed check is a warning block that turns the
// zoom off; the limits keep what was read and the read goes on.
TEST(ConfigPlotRead, ManualAxisChecks) {
    // The log is compared as a whole, date stamp included, so the clock has to stand still.
    cfgtest::PinnedClock clock;
    const std::string k12 = "[ReadPLOTcon] axesVESK-1-2 set wrong @";
    const std::string k3 = "[ReadPLOTcon] axesVESK-3 are set wrong";
    const std::string k6 = "[ReadPLOTcon] axesVESK-6 are set wrong";
    struct Case {
        std::string word;
        std::vector<std::pair<int, std::string>> limits;  // (line, value) over the defaults
        std::vector<std::string> warnings;
    } cases[] = {
        {"manual", {}, {}},
        {"MANUAL", {}, {}},
        {"Manual", {}, {}},
        {"manual", {{32, "20"}}, {k3}},                      // below (9500 - 3500) / 200 = 30
        {"manual", {{32, "30"}}, {}},
        {"manual", {{32, "9600"}}, {k3}},                    // above the upper limit
        {"manual", {{30, "9500"}, {31, "3500"}}, {k12}},      // reversed
        {"manual", {{30, "-1"}}, {k12}},
        {"manual", {{30, "9500"}}, {k12}},                     // empty range
        {"manual", {{33, "2.0"}, {34, "1.5"}, {35, "0.2"}}, {k6}},  // reversed: every curve would be clipped flat
        {"manual", {{33, "1.5"}}, {k6}},                     // empty range
        {"manual", {{35, "1.5"}}, {k6}},                     // y step not below y upper
        {"manual", {{33, "-0.1"}}, {k6}},
        {"manual", {{35, "0.007"}}, {}},                     // above (1.5 - 0.2) / 200 = 0.0065
        {"manual", {{35, "0.006"}}, {k6}},                   // over 200 ticks
        {"manual", {{35, "1e-9"}}, {k6}},                    // over a billion ticks
        {"manual", {{35, "0"}}, {k6}},
        {"manual", {{35, "-0.2"}}, {k6}},
        {"manual", {{31, "1e39"}}, {k12, k3}},               // beyond what the page can hold
        {"manual", {{34, "1e39"}}, {k6}},
        {"manual", {{31, "-1"}, {32, "-1"}, {34, "-2"}}, {k12, k3, k6}},
    };
    for (const Case& c : cases) {
        auto values = c.limits;
        values.push_back({28, c.word});
        testkit::TempDir tmp;
        spit("PLOT.config", with_values(values));
        PlotRead r;
        r.read();
        std::string label = c.word;
        for (const auto& [l, v] : c.limits) label += " " + std::to_string(l) + "=" + v;
        EXPECT_EQ(r.iskeepon, 1) << label;
        EXPECT_EQ(r.s.typesynt, "manual") << label;
        EXPECT_EQ(r.s.izoom_in, c.warnings.empty() ? 1 : 0) << label;
        std::vector<double> expect = {3500, 9500, 100, 0.2, 1.5, 0.2};
        for (const auto& [l, v] : c.limits) expect[static_cast<std::size_t>(l - 30)] = std::stod(v);
        EXPECT_EQ(r.s.axesvesk.vec(), expect) << label;
        EXPECT_EQ(r.s.red_plot, 1) << label;  // read after the checks
        // Each warning is a block with its own banner. The log blocks end with the date stamp, the
        // terminal blocks do not.
        std::string term, log;
        for (const auto& w : c.warnings) {
            term += "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " + w + "\n";
            log += cfgtest::log_block({w});
        }
        EXPECT_EQ(r.out, term) << label;
        // A read without warnings may leave no log file at all, which counts as an empty log.
        EXPECT_EQ(platform::exists("run.LOG") ? slurp("run.LOG") : "", log) << label;
    }
}

// A limit that is not finite (which no file can give: such a word is a
// read error) fails the check it belongs to whatever the others hold.
TEST(ConfigPlotRead, NonFiniteLimitsFailTheirCheck) {
    const std::string k12 = "[ReadPLOTcon] axesVESK-1-2 set wrong @";
    const std::string k3 = "[ReadPLOTcon] axesVESK-3 are set wrong";
    const std::string k6 = "[ReadPLOTcon] axesVESK-6 are set wrong";
    // Entry k names the check that limit k + 1 belongs to.
    const std::string owner[] = {k12, k12, k3, k6, k6, k6};
    const std::vector<double> good = {3500, 9500, 100, 0.2, 1.5, 0.2};
    // The unchanged limits have to pass, or a warning in the loop would say nothing about the
    // value put in.
    EXPECT_TRUE(manual_axis_warnings(good).empty());
    for (std::size_t k = 0; k < 6; ++k) {
        // Ordered comparisons with NaN are false, so a check that only asks whether lower >= upper
        // would let it through.
        for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            std::vector<double> axes = good;
            axes[k] = bad;
            const auto w = manual_axis_warnings(axes);
            // One bad limit may trip other checks as well, so the warning is searched for and the
            // list is not compared as a whole.
            EXPECT_NE(std::find(w.begin(), w.end(), owner[k]), w.end()) << "limit " << k + 1 << " = " << bad;
        }
    }
}

// Outside manual mode lines 29 to 35 are passed over whatever they hold.
TEST(ConfigPlotRead, OtherModesIgnoreTheLimitLines) {
    testkit::TempDir tmp;
    spit("PLOT.config", cfgtest::edited(with_values({{28, "  Fixed"}}), {{30, "not a number"}, {35, ""}}));
    PlotRead r;
    r.s.izoom_in = 1;
    r.read();
    EXPECT_EQ(r.iskeepon, 1);
    EXPECT_EQ(r.s.typesynt, "fixed");
    EXPECT_EQ(r.s.izoom_in, 0);
    EXPECT_EQ(r.s.axesvesk.vec(), std::vector<double>(6, 0.0));
    EXPECT_EQ(r.s.red_plot, 1);
}

// Reading goes by line position and stops at the first value it cannot read. What came before
// keeps the values read, and -999 shows a switch that was not obtained.
TEST(ConfigPlotRead, FailuresSetTheSkipFlag) {
    cfgtest::PinnedClock clock;
    const std::string def = default_plot_config();
    auto lines = cfgtest::split_lines(def);
    const std::string kError = "[ReadPLOTcon] Plot-file contains ERROR";
    struct Case {
        std::string what, text;
        int line;  // where the read stops: the line named in the report
        std::function<void(const StateConfig&)> check;
    } cases[] = {
        {"a letter in a frame switch", with_values({{12, "x"}}), 12,
         [](const StateConfig& s) {
             EXPECT_EQ(s.m_frames, 3);
             EXPECT_EQ(s.mp1_mode.vec(), (std::vector<int>{1, 0, 0, 0, 0}));
             EXPECT_EQ(s.mp2_mode.vec(), (std::vector<int>{0, 0, 0}));
         }},
        {"a file that ends before line 37", cfgtest::join_lines({lines.begin(), lines.begin() + 36}), 37,
         [](const StateConfig& s) { EXPECT_EQ(s.typesynt, "auto"); EXPECT_EQ(s.red_plot, -999); }},
        {"a line inserted at the top", "# one more line\n" + def, 9,
         [](const StateConfig& s) { EXPECT_EQ(s.m_frames, -999); }},
        {"an empty file", "", 1, [](const StateConfig& s) { EXPECT_EQ(s.m_frames, -999); }},
        {"a word among manual limits", with_values({{28, "manual"}, {32, "step"}}), 32,
         [](const StateConfig& s) {
             EXPECT_EQ(s.izoom_in, 0);  // no zoom on limits read in part
             EXPECT_EQ(s.axesvesk(2), 9500.0);
         }},
        {"NaN among manual limits", with_values({{28, "manual"}, {35, "NaN"}}), 35,
         [](const StateConfig& s) { EXPECT_EQ(s.izoom_in, 0); }},
        {"a decimal in the redshift switch", with_values({{37, "1.0"}}), 37,
         [](const StateConfig& s) { EXPECT_EQ(s.red_plot, -999); EXPECT_EQ(s.isfhvesk, 1); }},
    };
    for (const Case& c : cases) {
        testkit::TempDir tmp;
        spit("PLOT.config", c.text);
        PlotRead r;
        r.read();
        EXPECT_EQ(r.iskeepon, 0) << c.what;
        // the report names the failing line and shows it
        const std::string where = "[ReadPLOTcon] " + cfgtest::where(c.text, c.line);
        // Compared as a whole, so limits that were read only in part must not bring axis warnings
        // on top of the read error.
        EXPECT_EQ(r.out, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " + kError + "\n    " + where + "\n") << c.what;
        EXPECT_EQ(slurp("run.LOG"), cfgtest::log_block({kError, where})) << c.what;
        // A failed read must leave the user's file as it was.
        EXPECT_EQ(slurp("PLOT.config"), c.text) << c.what;
        c.check(r.s);
    }
}

TEST(ConfigPlotRead, MissingIsSilentUnreadableIsReported) {
    cfgtest::PinnedClock clock;
    testkit::TempDir tmp;
    PlotRead r;
    r.read();
    EXPECT_EQ(r.iskeepon, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(platform::exists("run.LOG"));

    // A directory of that name exists but cannot be read as text, so it must be reported, unlike
    // the missing file above. A new PlotRead follows because the flag in r is already 0.
    std::filesystem::create_directory("PLOT.config");
    PlotRead u;
    u.read();
    EXPECT_EQ(u.iskeepon, 0);
    EXPECT_EQ(u.out, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [ReadPLOTcon] plot-file not readable @\n");
    EXPECT_EQ(slurp("run.LOG"), cfgtest::log_block({"[ReadPLOTcon] plot-file not readable @"}));
}

TEST(ConfigPlotRead, Echo) {
    testkit::TempDir tmp;
    // The default limits pass the manual checks, so izoom_in is 1 and the six limits appear in the
    // echo.
    spit("PLOT.config", with_values({{28, "manual"}, {9, "2"}, {37, "0"}}));
    PlotRead r;
    r.verbose = 1;
    r.read();
    EXPECT_EQ(r.out,
              "    [ReadPLOTcon]\n"
              "    ... Reading PLOT.config\n"
              "    ... arq_plot: PLOT.config\n"
              "    ... m_frames: 2\n"
              "    ... izoom_in: 1\n"
              "    ... xini_lim: 3500.00000\n"
              "    ... xfin_lim: 9500.00000\n"
              "    ... xt_marks: 100.00000\n"
              "    ... yini_lim: 0.20000\n"
              "    ... yfin_lim: 1.50000\n"
              "    ... yt_marks: 0.20000\n"
              "    ... Red_Plot: 0\n"
              "    [ReadPLOTcon]\n");

    // Without the zoom the limits are not shown; other print switches are silent.
    spit("PLOT.config", default_plot_config());
    PlotRead a;
    a.verbose = 1;
    a.read();
    EXPECT_EQ(a.out,
              "    [ReadPLOTcon]\n"
              "    ... Reading PLOT.config\n"
              "    ... arq_plot: PLOT.config\n"
              "    ... m_frames: 3\n"
              "    ... izoom_in: 0\n"
              "    ... Red_Plot: 1\n"
              "    [ReadPLOTcon]\n");
    PlotRead q;
    // The print switch is not a level at which higher values print more: 1 gives the echo and 2
    // gives nothing.
    q.verbose = 2;
    q.read();
    EXPECT_EQ(q.out, "");
}

}  // namespace
}  // namespace vesk
