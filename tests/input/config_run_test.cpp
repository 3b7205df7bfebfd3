// The run configuration: the default file, reading it back, the soft range
// tests with their replacements and log blocks, the fatal problems.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/run_end.h"
#include "common/text.h"
#include "config_helpers.h"
#include "input/run_config.h"

namespace vesk {
namespace {

using cfgtest::ConfRead;
using cfgtest::Edit;
using testkit::slurp;
using testkit::spit;

// Bare names, not paths, and one level deep: a subdirectory shows up as a single entry. The
// iterator gives no fixed order, so the names are sorted; without that, comparing against a
// literal vector could fail for a directory with several entries.
std::vector<std::string> dir_entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// ---- The default file ------------------------------------------------------------

TEST(ConfigRunDefault, WrittenByteForByteAtThePathGiven) {
    // Paths here are relative and the listing of "." must come out as exactly "conf", so the test
    // depends on TempDir making an empty directory the working one before anything is created.
    testkit::TempDir tmp;
    std::filesystem::create_directory("conf");
    Create_Conf("conf/VESK.config");
    const std::string text = slurp("conf/VESK.config");
    EXPECT_EQ(text, cfgtest::fixture("default_run_config.txt"));

    // The table's own measure: 90 lines of 73 characters, the four lines
    // with a two-byte character one byte longer.
    auto lines = cfgtest::split_lines(text);
    // ASSERT rather than EXPECT, because the loop indexes up to element 89 and would run past the
    // end of a shorter file.
    ASSERT_EQ(lines.size(), 90u);
    for (int n = 1; n <= 90; ++n) {
        // n counts from 1, as the lines of the configuration file are numbered throughout these
        // tests; the vector counts from 0.
        const std::string& l = lines[static_cast<std::size_t>(n - 1)];
        const bool wide = n == 11 || n == 12 || n == 13 || n == 85;
        // Both measures are needed: char_count sees 73 characters on each line, while size() sees
        // bytes, so a two-byte character adds one there. A line wrongly padded by bytes would pass
        // one check and fail the other.
        EXPECT_EQ(char_count(l), 73u) << "line " << n;
        EXPECT_EQ(l.size(), wide ? 74u : 73u) << "line " << n;
    }
    // Nothing under the bare name in the working directory, no temporary left.
    EXPECT_EQ(dir_entries("."), std::vector<std::string>{"conf"});
    // The exact listing proves two things at once: the file sits under the given name, and no
    // helper file used while writing it stays behind in that directory.
    EXPECT_EQ(dir_entries("conf"), std::vector<std::string>{"VESK.config"});
}

// Create_Conf has to leave an existing file alone and still return normally. The content check
// shows the user's text survives, and the listing shows the defaults were not put under some other
// name next to it.
TEST(ConfigRunDefault, NeverReplacesAnExistingFile) {
    testkit::TempDir tmp;
    spit("VESK.config", "a user's own file\n");
    Create_Conf("VESK.config");
    EXPECT_EQ(slurp("VESK.config"), "a user's own file\n");
    EXPECT_EQ(dir_entries("."), std::vector<std::string>{"VESK.config"});
}

// The target directory does not exist, while the run log goes to the working directory, which
// does. The report can therefore be checked in both places, on the terminal and in the log.
TEST(ConfigRunDefault, UnwritablePlaceEndsTheRunWithAReport) {
    testkit::TempDir tmp;
    testing::internal::CaptureStdout();
    // Written out as try and catch because the status inside RunEnded is checked too, which
    // EXPECT_THROW would not give access to.
    try {
        Create_Conf("no/such/dir/VESK.config", "run.LOG");
        // ADD_FAILURE is not fatal, so even when nothing is thrown the code goes on to collect the
        // captured output and show what was printed.
        ADD_FAILURE() << "the run goes on";
    } catch (const RunEnded& e) {
        EXPECT_EQ(e.status, kExitError);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Create_Conf] default not written @@@@"), std::string::npos) << out;
    EXPECT_NE(out.find("no/such/dir/VESK.config"), std::string::npos);
    // The reason is the system's own wording for a missing path, so this line depends on the
    // platform's error text and not just on the program's messages.
    EXPECT_NE(out.find("[Create_Conf] Reason: No such file or directory"), std::string::npos) << out;
    EXPECT_NE(slurp("run.LOG").find("[Create_Conf] default not written"), std::string::npos);
    EXPECT_NE(slurp("run.LOG").find("[Create_Conf] Reason: No such file or directory"), std::string::npos);
}

// A missing file is written with the defaults where it was looked for and
// read back from there; the caller tells missing from rejected by the name.
TEST(ConfigRunDefault, MissingFileIsCreatedWhereItWasLookedForAndReadBack) {
    // Two reads around one Create_Conf, the sequence a caller goes through when the file is
    // missing. The first read gives iskeepon 0 but leaves arq as it was; a rejected file also
    // gives 0, but turns arq into "NONE".
    testkit::TempDir tmp;
    std::filesystem::create_directory("cfg");
    ConfRead r;
    r.arq = "cfg/VESK.config";
    testing::internal::CaptureStdout();
    r.read();
    // A missing file is reported through the flag alone: nothing on the terminal and, as checked
    // below, no run log. Whether it is a problem is left to the caller.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r.iskeepon, 0);
    EXPECT_EQ(r.arq, "cfg/VESK.config");
    EXPECT_FALSE(platform::exists("run.LOG"));

    Create_Conf(r.arq);
    // The first read left the flag at 0, so it is raised again before the object is reused for the
    // second read.
    r.iskeepon = 1;
    // Level 0 wins over the 10 written in the file and keeps the second read from echoing to the
    // test's output, which is no longer captured here.
    r.s.rverbose = 0;
    r.read();
    EXPECT_EQ(r.iskeepon, 1);
    EXPECT_EQ(r.s.lbd_norm, 4020.0);
    // The file was made in cfg, so one under the bare name would mean that the directory part of
    // the path had been dropped somewhere.
    EXPECT_FALSE(platform::exists("VESK.config"));
}

// ---- Reading the default ------------------------------------------------------------

TEST(ConfigRunRead, DefaultFileGivesTheDocumentedValues) {
    testkit::TempDir tmp;
    Create_Conf("VESK.config");
    ConfRead r;
    r.arq = "VESK.config";
    // Values that the default file does not contain are planted first. If the reader skipped these
    // fields they would survive: isleakon must come back as 0, and the paramlow entries past the
    // seventh must be cleared from 7.0 to 0.0.
    r.s.isleakon = 5;
    r.s.paramlow.fill(7.0);
    testing::internal::CaptureStdout();
    r.read();
    // No level is given, so the file's 10 applies and the echo is printed. The output is therefore
    // not empty, and the test looks only for the absence of a problem heading.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("PROBLEM"), std::string::npos);
    EXPECT_FALSE(platform::exists("run.LOG"));  // no problem block at all
    EXPECT_EQ(r.iskeepon, 1);
    EXPECT_EQ(r.arq, "VESK.config");

    const StateConfig& s = r.s;
    EXPECT_EQ(s.cversion, "Version01");
    EXPECT_EQ(s.rverbose, 10);
    EXPECT_EQ(s.lbd_norm, 4020.0);
    EXPECT_EQ(s.llownorm, 4000.0);
    EXPECT_EQ(s.luppnorm, 4040.0);
    EXPECT_EQ((std::vector<int>{s.iserroon, s.isflagon, s.iskinvon, s.isleakon, s.ismaskon, s.isnebcon, s.isnebcpl,
                                s.isoutput, s.isploton, s.isskipon, s.self_con, s.typeerro}),
              (std::vector<int>{1, 0, 2, 0, 0, 1, 0, 3, 1, 1, 2, 0}));
    const std::vector<double> low = {0.5, 0.0, -0.5, -500.0, 0.0, 0.0, 0.5};
    const std::vector<double> upp = {1.5, 1.0, 6.0, 500.0, 500.0, 1.0, 4.0};
    // The loop below reads entries 1 to 20, so a wrong size has to stop the test here.
    ASSERT_EQ(s.paramlow.size(), 20);
    for (int k = 1; k <= 20; ++k) {
        // The accessor counts from 1 and the vectors from 0, hence k - 1. The file's seven pairs
        // of bounds fill entries 1 to 7; the rest of the 20 must be exactly zero in both arrays.
        EXPECT_EQ(s.paramlow(k), k <= 7 ? low[static_cast<std::size_t>(k - 1)] : 0.0) << k;
        EXPECT_EQ(s.paramupp(k), k <= 7 ? upp[static_cast<std::size_t>(k - 1)] : 0.0) << k;
    }
    EXPECT_EQ(s.seed_org, 123456);
    EXPECT_EQ((std::vector<int>{s.numloops, s.nindivid, s.maxitera, s.strategy, s.paverage, s.frefresh}),
              (std::vector<int>{6, 7, 800, 6, 1, 200}));
    // Exact comparison works for these decimals because the file's text and the literal here
    // should convert to the same double; no arithmetic lies in between.
    EXPECT_EQ(s.fitnessv, -1.0e-15);
    EXPECT_EQ(s.cruzover, 0.75);
    EXPECT_EQ(s.mutation, 0.8);
    EXPECT_EQ(s.randomcr, 0.8);
    EXPECT_EQ(s.tinitial, 100.0);
    EXPECT_EQ(s.t_ending, 0.001);
    EXPECT_EQ(s.popconvi, 1.3);
    EXPECT_EQ(s.popconvf, 1.1);
    EXPECT_EQ(s.threshold, 0.06);
    EXPECT_EQ(s.ai_learn, 1);
    EXPECT_EQ(s.n_cnodes, 360);
    EXPECT_EQ(s.del_mean, 0.00001);
    EXPECT_EQ(s.telectro, 10000.0);
    EXPECT_EQ(s.delectro, 100.0);
    EXPECT_EQ(s.z_metals, 0.008);  // the written 0.02 is beyond the nebular tables
    EXPECT_EQ(s.n_chunks, 50);
}

// Pins the echo character by character, including the missing space after "Threshold:". The echo
// shows values in force, not those written: Z_metals prints 0.00800 although the file says 0.02.
// Five fixed decimals turn FitnessV, -1.0e-15, into -0.00000. Some values that are read, such as
// IsSkipOn, Paverage and the seed, are not echoed, so their absence here is expected.
TEST(ConfigRunRead, EchoOfTheDefaultFile) {
    testkit::TempDir tmp;
    Create_Conf("VESK.config");
    ConfRead r;
    r.arq = "VESK.config";
    testing::internal::CaptureStdout();
    r.read();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n"
              "    [ReadFConfig] ----- \n"
              "    [Config FVer]\n"
              "    ... CVersion: Version01\n"
              "    ... Fverbose: 10\n"
              "    [Config FVer]\n"
              "\n"
              "    [Norm_Window]\n"
              "    ... lbd_norm: 4020.00000\n"
              "    ... llownorm: 4000.00000\n"
              "    ... luppnorm: 4040.00000\n"
              "    [Norm_Window]\n"
              "\n"
              "    [GVESK flags]\n"
              "    ... IsErroOn: 1\n"
              "    ... IsFlagOn: 0\n"
              "    ... IsKinVOn: 2\n"
              "    ... IsLeakOn: 0\n"
              "    ... IsMaskOn: 0\n"
              "    ... IsNEBcOn: 1\n"
              "    ... IsOutput: 3\n"
              "    ... IsPlotOn: 1\n"
              "    ... Self_Con: 2\n"
              "    ... TypeErro: 0\n"
              "    [GVESK flags]\n"
              "\n"
              "    [VESKfitting]\n"
              "    ... Numloops: 6\n"
              "    ... Nindivid: 7\n"
              "    ... Maxitera: 800\n"
              "    ... strategy: 6\n"
              "    ... Frefresh: 200\n"
              "    ... FitnessV: -0.00000\n"
              "    ... CruzOver: 0.75000\n"
              "    ... Mutation: 0.80000\n"
              "    ... randomCR: 0.80000\n"
              "    ... Tinitial: 100.00000\n"
              "    ... T_ending: 0.00100\n"
              "    ... Threshold:0.06000\n"
              "    [VESKfitting]\n"
              "\n"
              "    [AI Learning]\n"
              "    ... AI_learn: 1\n"
              "    ... Ncluster: 360\n"
              "    ... del_mean: 0.00001\n"
              "    [AI Learning]\n"
              "\n"
              "    [VESKNEBULAR]\n"
              "    ... Telectro: 10000.00000\n"
              "    ... Delectro: 100.00000\n"
              "    ... Z_metals: 0.00800\n"
              "    [VESKNEBULAR]\n"
              "\n"
              "    [VESKMISCELLANEOUS]\n"
              "    ... N_chunks: 50\n"
              "    [VESKMISCELLANEOUS]\n"
              "    [ReadFConfig] ----- \n");
}

// The command line's level wins over line 10; the level in force is brought
// into 0..10; only the levels that include reading echo.
TEST(ConfigRunRead, VerbosityLevelAndEcho) {
    // In this table the levels 1, 7, 8 and 10 echo, while 0, 2, 4 and 6 stay silent, so echoing
    // does not simply grow with the level. Only -999 means "not given": with -5 and a file value
    // of 9 the result is 0, because -5 counts as given and is raised to the lower limit. With 15
    // and 3 the result is 10, the given level cut to the upper limit.
    struct Case {
        int given;         // from the command line (-999: none)
        std::string line;  // value of line 10
        int expect;
        // Whether anything at all appears on the terminal; what the echo says is checked in
        // EchoOfTheDefaultFile.
        bool echo;
    } cases[] = {
        {-999, "10", 10, true}, {15, "3", 10, true},  {2, "10", 2, false},  {-999, "-3", 0, false},
        {-999, "12", 10, true}, {4, "10", 4, false}, {7, "0", 7, true},     {-999, "1", 1, true},
        {6, "1", 6, false},     {-999, "8", 8, true}, {-5, "9", 0, false},
    };
    const std::string def = default_run_config();
    for (const Case& c : cases) {
        // A new directory and a new ConfRead per case, so that neither a file nor a level in force
        // carries over from the case before.
        testkit::TempDir tmp;
        spit("VESK.config", cfgtest::edited(def, {cfgtest::value_edit(def, 10, c.line)}));
        ConfRead r;
        r.arq = "VESK.config";
        r.s.rverbose = c.given;
        testing::internal::CaptureStdout();
        r.read();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.s.rverbose, c.expect) << c.given << " / " << c.line;
        EXPECT_EQ(!out.empty(), c.echo) << c.given << " / " << c.line;
        EXPECT_EQ(r.iskeepon, 1);
    }
    // Line 10 must hold an integer even when the command line gave a level.
    testkit::TempDir tmp;
    // "high" is refused although level 3 was given and would win anyway: the line is still parsed,
    // and a failure there rejects the whole file.
    spit("VESK.config", cfgtest::edited(def, {cfgtest::value_edit(def, 10, "high")}));
    ConfRead r;
    r.arq = "VESK.config";
    r.s.rverbose = 3;
    testing::internal::CaptureStdout();
    r.read();
    // The text is dropped on purpose. The call is needed to end the capture, which would otherwise
    // swallow later output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.iskeepon, 0);
    EXPECT_EQ(r.arq, "NONE");
}

// Only the line positions count: commentary, skipped lines and words after a
// value are never read; an empty value line takes the value of the next line.
TEST(ConfigRunRead, OnlyPositionsCount) {
    testkit::TempDir tmp;
    const std::string def = default_run_config();
    std::string text = cfgtest::edited(def, {{1, "anything at all"},
                                             {15, ""},
                                             {19, "1, 0 0 0 # other words"},
                                             {36, "  +0000.250   [renamed key]  double"},
                                             {90, ""}});
    text += "77\n";  // line 90 left empty: the value comes from the line after
    spit("VESK.config", text);
    ConfRead r;
    r.arq = "VESK.config";
    r.s.rverbose = 0;
    r.read();
    EXPECT_EQ(r.iskeepon, 1);
    EXPECT_EQ(r.s.iserroon, 1);
    EXPECT_EQ(r.s.paramlow(1), 0.25);
    EXPECT_EQ(r.s.n_chunks, 77);
    EXPECT_FALSE(platform::exists("run.LOG"));
}

// Magnitudes above 1e8 are divided by a million and truncated toward zero: 123456789 gives 123,
// -987654321 gives -987. The comparison is made in float, where neighbouring values near 1e8 are 8
// apart. So 100000003 rounds to 1e8, and 100000004, a tie, does too; neither is above the limit,
// and both are kept unrounded. 100000005 rounds up to 100000008, is above it, and becomes 100.
TEST(ConfigRunRead, SeedOriginScaledDownInSinglePrecision) {
    const std::pair<std::string, int> cases[] = {
        {"123456789", 123},         {"-987654321", -987},       {"100000003", 100000003}, {"100000004", 100000004},
        {"100000005", 100},         {"-12345", -12345},         {"2147483647", 2147},     {"99999999", 99999999},
    };
    const std::string def = default_run_config();
    for (const auto& [value, expect] : cases) {
        testkit::TempDir tmp;
        spit("VESK.config", cfgtest::edited(def, {cfgtest::value_edit(def, 55, value)}));
        ConfRead r;
        r.arq = "VESK.config";
        r.s.rverbose = 0;
        r.read();
        EXPECT_EQ(r.s.seed_org, expect) << value;
        // The scaling is silent: unlike the soft range tests, it leaves no block in the run log.
        EXPECT_FALSE(platform::exists("run.LOG")) << value;
    }
}

// ---- Soft range tests ---------------------------------------------------------------

struct SoftCase {
    std::vector<std::pair<int, std::string>> values;  // (line, value written there)
    // Returns the tested field as a double, so that integer switches and real parameters can share
    // one table and one comparison.
    std::function<double(const StateConfig&)> get;
    double expect;
    // Each inner vector is one block and each string one line of it. An empty outer vector is a
    // demand, not an omission: the value must be accepted, or changed silently, with no log file
    // created.
    std::vector<std::vector<std::string>> blocks;  // log blocks, in order (none: no log)
    // Needed where one test replaces two fields together, as with popconvi and popconvf. Left
    // null, the second comparison is skipped.
    std::function<double(const StateConfig&)> get2 = nullptr;  // a second value the test moves
    double expect2 = 0.0;
};

// Builds the getter for a field of StateConfig. The lambda captures nothing, and an int converts
// to double exactly. The macro is undefined right after the table, since such a short name could
// easily clash.
#define V(name) [](const StateConfig& s) { return static_cast<double>(s.name); }

// Blocks that more than one case expects are named here; the others are spelled out in their rows.
// Trailing @ signs pad the texts to 38 characters, which the test loop checks, so a changed
// message must keep that length.
const std::vector<std::string> kErro = {"[Read_Config] IsErroOn != 0 or 1 @@@@@", "[Read_Config] IsErroOn set = to 0 @@@@"};
const std::vector<std::string> kOutp = {"[Read_Config] IsOutput != 0,1,2 or 3 @", "[Read_Config] IsOutput set = to 0 @@@@"};
const std::vector<std::string> kConvF = {"[Read_Config] PopConvI < PopConvF @@@@", "[Read_Config] Recommended value 1.1 @@",
                                         "[Read_Config] Converge set = to 1.1 @@"};
// Logged for values below 1: 0.9 and 0.8 become 1.1 and 1.01. Exactly 1 and 1 are accepted, since
// they are neither below 1 nor in the wrong order.
const std::vector<std::string> kConv1 = {"[Read_Config] Converge < 1 @@@@@@@@@@@", "[Read_Config] Recommended value 1.1 @@",
                                         "[Read_Config] Converge set = to 1.1 @@"};

std::vector<SoftCase> soft_cases() {
    return {
        // The switches.
        {{{19, "2"}}, V(iserroon), 0, {kErro}},
        {{{19, "-1"}}, V(iserroon), 0, {kErro}},
        {{{20, "5"}}, V(isflagon), 0, {{"[Read_Config] IsFlagOn != 0 or 1 @@@@@", "[Read_Config] IsFlagOn set = to 0 @@@@"}}},
        {{{21, "5"}}, V(iskinvon), 0, {{"[Read_Config] IsKinVOn != 0,1,2,3 or 4", "[Read_Config] IsKinVOn set = to 0 @@@@"}}},
        {{{21, "4"}}, V(iskinvon), 4, {}},
        {{{22, "1"}}, V(isleakon), 0, {}},
        {{{23, "2"}}, V(ismaskon), 0, {{"[Read_Config] IsMaskOn != 0 or 1 @@@@@", "[Read_Config] IsMaskOn set = to 0 @@@@"}}},
        {{{24, "7"}}, V(isnebcon), 0, {{"[Read_Config] IsNEBcOn != 0-----1 @@@@", "[Read_Config] IsNEBcOn set = to 0 @@@@"}}},
        {{{25, "2"}}, V(isnebcpl), 0, {{"[Read_Config] IsNEBcPL != 0-----1 @@@@", "[Read_Config] IsNEBcPL set = to 0 @@@@"}}},
        {{{26, "4"}}, V(isoutput), 0, {kOutp}},
        {{{26, "-1"}}, V(isoutput), 0, {kOutp}},
        {{{26, "2"}}, V(isoutput), 2, {}},
        {{{27, "3"}}, V(isploton), 0, {{"[Read_Config] IsPlotOn != 0 or 1 @@@@@", "[Read_Config] IsPlotOn set = to 0 @@@@"}}},
        {{{28, "5"}}, V(isskipon), 1, {{"[Read_Config] IsSkipOn != 0 or 1 @@@@@", "[Read_Config] IsSkipOn set = to 1 @@@@"}}},
        {{{28, "0"}}, V(isskipon), 0, {}},
        {{{29, "3"}}, V(self_con), 0, {{"[Read_Config] Self_Con != 0-----2 @@@@", "[Read_Config] Self_Con set = to 0 @@@@"}}},
        {{{30, "77"}}, V(typeerro), 77, {}},
        // The optimiser.
        {{{56, "21"}}, V(numloops), 1, {{"[Read_Config] Numloops < 0 or > 20 @@@", "[Read_Config] Numloops set = to 01 @@@"}}},
        {{{56, "-1"}}, V(numloops), 1, {{"[Read_Config] Numloops < 0 or > 20 @@@", "[Read_Config] Numloops set = to 01 @@@"}}},
        {{{56, "0"}}, V(numloops), 0, {}},
        {{{57, "101"}}, V(nindivid), 5, {{"[Read_Config] Nindivid < 5 or > 100 @@", "[Read_Config] Nindivid set equal to 5@"}}},
        {{{57, "4"}}, V(nindivid), 5, {{"[Read_Config] Nindivid < 5 or > 100 @@", "[Read_Config] Nindivid set equal to 5@"}}},
        {{{57, "100"}}, V(nindivid), 100, {}},
        {{{58, "50001"}}, V(maxitera), 1000, {{"[Read_Config] Maxitera < 1e2 or > 5e4@", "[Read_Config] Maxitera set = to 1000 @"}}},
        {{{58, "99"}}, V(maxitera), 1000, {{"[Read_Config] Maxitera < 1e2 or > 5e4@", "[Read_Config] Maxitera set = to 1000 @"}}},
        {{{58, "50000"}}, V(maxitera), 50000, {}},
        {{{59, "0"}}, V(strategy), 6, {{"[Read_Config] strategy < 1 or > 6 @@@@", "[Read_Config] strategy set = to 6 @@@@"}}},
        {{{59, "7"}}, V(strategy), 6, {{"[Read_Config] strategy < 1 or > 6 @@@@", "[Read_Config] strategy set = to 6 @@@@"}}},
        {{{60, "2"}}, V(paverage), 1, {{"[Read_Config] Paverage < 0 or > 1 @@@@"}}},
        {{{61, "-5"}}, V(frefresh), 0, {{"[Read_Config] Frefresh < 0 @@@@@@@@@@@", "[Read_Config] Frefresh set = to 0 @@@@"}}},
        {{{61, "0"}}, V(frefresh), 0, {}},
        {{{62, "2e10"}}, V(fitnessv), -1.0e-5, {{"[Read_Config] FitnessV > 1e10 @@@@@@@@", "[Read_Config] FitnessV set = -1.0e-5 @"}}},
        {{{62, "1e10"}}, V(fitnessv), 1.0e10, {}},
        {{{63, "-0.1"}}, V(cruzover), 0.0, {{"[Read_Config] Cruzover < zero @@@@@@@@", "[Read_Config] Cruzover set = 0.0 @@@@@"}}},
        {{{63, "1.5"}}, V(cruzover), 1.0, {{"[Read_Config] Cruzover > one @@@@@@@@@", "[Read_Config] Cruzover set = 1.0 @@@@@"}}},
        {{{64, "-2"}}, V(mutation), 0.0, {{"[Read_Config] Mutation < zero @@@@@@@@", "[Read_Config] Mutation set = 0.0 @@@@@"}}},
        {{{64, "1.01"}}, V(mutation), 1.0, {{"[Read_Config] Mutation > one @@@@@@@@@", "[Read_Config] Mutation set = 1.0 @@@@@"}}},
        {{{65, "-1e-3"}}, V(randomcr), 0.0, {{"[Read_Config] randomCR < zero @@@@@@@@", "[Read_Config] randomCR set = 0.0 @@@@@"}}},
        {{{65, "2"}}, V(randomcr), 1.0, {{"[Read_Config] randomCR > one @@@@@@@@@", "[Read_Config] randomCR set = 1.0 @@@@@"}}},
        {{{63, "1"}}, V(cruzover), 1.0, {}},
        // Tinitial -1 becomes 1.0 and stays, t_ending 0.001 being smaller.
        {{{66, "-1"}}, V(tinitial), 1.0, {{"[Read_Config] Tinitial < zero @@@@@@@@", "[Read_Config] Tinitial set = 1.0 @@@@@"}}},
        {{{66, "2e5"}}, V(tinitial), 1.0, {{"[Read_Config] Tinitial > 1e5 @@@@@@@@@", "[Read_Config] Tinitial set = 1.0 @@@@@"}}},
        {{{67, "-1"}}, V(t_ending), 1.0, {{"[Read_Config] T_ending < zero @@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"}}},
        {{{67, "2e5"}}, V(t_ending), 1.0, {{"[Read_Config] T_ending > 1e5 @@@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"}}},
        {{{67, "500"}}, V(tinitial), 500.0, {{"[Read_Config] Tinitial < T_ending @@@@", "[Read_Config] Tinitial = T_ending @@@@"}}},
        // T_ending is replaced before it is compared with Tinitial.
        {{{66, "5"}, {67, "3e5"}}, V(tinitial), 5.0, {{"[Read_Config] T_ending > 1e5 @@@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"}}},
        {{{69, "1.5"}}, V(popconvi), 1.1, {kConvF}, V(popconvf), 1.01},
        {{{68, "0.9"}, {69, "0.8"}}, V(popconvi), 1.1, {kConv1}, V(popconvf), 1.01},
        {{{68, "1"}, {69, "1"}}, V(popconvi), 1.0, {}, V(popconvf), 1.0},
        {{{70, "-0.1"}},
         V(threshold),
         0.02,
         {{"[Read_Config] Threshold < 0 @@@@@@@@@@", "[Read_Config] Recommended value  0.02@",
           "[Read_Config] Threshold set = to 0.02@"}}},
        {{{70, "0.6"}},
         V(threshold),
         0.02,
         {{"[Read_Config] Threshold > 0.5 @@@@@@@@", "[Read_Config] Recommended value  0.02@",
           "[Read_Config] Threshold set = to 0.02@"}}},
        {{{70, "0.5"}}, V(threshold), 0.5, {}},
        // Learning.
        {{{76, "2"}}, V(ai_learn), 0, {{"[Read_Config] AI_learn != 0-----1 @@@@", "[Read_Config] AI_learn set = to 0 @@@@"}}},
        {{{77, "2"}}, V(n_cnodes), 1500, {{"[Read_Config] Ncluster < 3 @@@@@@@@@@@", "[Read_Config] Ncluster set = 1500 @@@@"}}},
        {{{77, "3"}}, V(n_cnodes), 3, {}},
        {{{78, "-1"}}, V(del_mean), 0.0, {{"[Read_Config] del_mean < 0 percent @@@", "[Read_Config] del_mean set = to zero @"}}},
        {{{78, "60"}}, V(del_mean), 50.0, {{"[Read_Config] del_mean > 50 percent @@", "[Read_Config] del_mean set = 50 % @@@@"}}},
        // Nebular.
        {{{84, "4999"}}, V(telectro), 5000.0, {{"[Read_Config] Telectro < 5000 Kelvin @", "[Read_Config] Telectro set = to 5000 @"}}},
        {{{84, "20001"}}, V(telectro), 20000.0, {{"[Read_Config] Telectro > 20000 Kelvin@", "[Read_Config] Telectro set = to 20000@"}}},
        {{{84, "5000"}}, V(telectro), 5000.0, {}},
        {{{85, "99"}}, V(delectro), 100.0, {{"[Read_Config] Delectro < 1e2/cm³ @@@@@", "[Read_Config] Delectro set to 1e2/cm³@"}}},
        {{{85, "2e6"}}, V(delectro), 1.0e6, {{"[Read_Config] Delectro > 1e6/cm³ @@@@@", "[Read_Config] Delectro set to 1e6/cm³@"}}},
        {{{85, "100"}}, V(delectro), 100.0, {}},
        {{{86, "0.0001"}}, V(z_metals), 0.0004, {}},
        {{{86, "0.004"}}, V(z_metals), 0.004, {}},
        // Line 90.
        {{{90, "-1"}}, V(n_chunks), 50, {{"[Read_Config] N_chunks < 0 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"}}},
        {{{90, "0"}}, V(n_chunks), 50, {{"[Read_Config] N_chunks = 0 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"}}},
        // One or two chunks would leave the pseudo-continuum zero everywhere.
        {{{90, "1"}}, V(n_chunks), 50, {{"[Read_Config] N_chunks < 3 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"}}},
        {{{90, "2"}}, V(n_chunks), 50, {{"[Read_Config] N_chunks < 3 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"}}},
        {{{90, "3"}}, V(n_chunks), 3, {}},
        {{{90, "501"}}, V(n_chunks), 50, {{"[Read_Config] N_chunks > 500 @@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"}}},
        {{{90, "500"}}, V(n_chunks), 500, {}},
        // Several at once: the blocks follow the order of the tests.
        {{{90, "501"}, {19, "9"}, {26, "8"}}, V(isoutput), 0,
         {kErro, kOutp, {"[Read_Config] N_chunks > 500 @@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"}}},
    };
}

#undef V

TEST(ConfigRunSoft, OutOfRangeValuesTakeTheirReplacementAndAreLogged) {
    // The log is compared as a whole with text built by log_block, so any time that appears in it
    // must not move between the reading and the comparison.
    cfgtest::PinnedClock clock;
    const std::string def = default_run_config();
    for (const SoftCase& c : soft_cases()) {
        std::string label;
        std::vector<Edit> edits;
        for (const auto& [line, value] : c.values) {
            // Each edit is built from the untouched default text, so the order of the values
            // within a case has no effect on the file that results.
            edits.push_back(cfgtest::value_edit(def, line, value));
            label += "line " + std::to_string(line) + " = " + value + "; ";
        }
        testkit::TempDir tmp;
        spit("VESK.config", cfgtest::edited(def, edits));
        ConfRead r;
        r.arq = "VESK.config";
        // Level 0 turns the echo off, so the terminal must stay completely empty and a problem
        // wrongly reported there cannot hide among echoed lines.
        r.s.rverbose = 0;
        testing::internal::CaptureStdout();
        r.read();
        // Soft problems are told in the run log only.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << label;
        EXPECT_EQ(r.iskeepon, 1) << label;
        EXPECT_EQ(r.arq, "VESK.config") << label;
        EXPECT_DOUBLE_EQ(c.get(r.s), c.expect) << label;
        // An empty std::function tests as false; calling it would throw std::bad_function_call.
        if (c.get2) {
            EXPECT_DOUBLE_EQ(c.get2(r.s), c.expect2) << label;
        }
        std::string log;
        for (const auto& b : c.blocks) {
            // This checks the table itself, not the reader. Characters are counted instead of
            // bytes because the Delectro texts contain "cm³", whose last character takes two
            // bytes.
            for (const auto& t : b) EXPECT_EQ(char_count(t), 38u) << t;
            // Blocks are joined in table order and compared with the complete file, so a missing,
            // additional or reordered block fails the case.
            log += cfgtest::log_block(b);
        }
        // With no blocks expected the file must not exist at all; an empty one would fail too. The
        // streamed slurp shows what was logged if the check fails.
        if (c.blocks.empty()) {
            EXPECT_FALSE(platform::exists("run.LOG")) << label << slurp("run.LOG");
        } else {
            EXPECT_EQ(slurp("run.LOG"), log) << label;
        }
    }
}

// The value 7 for IsErroOn is only a soft problem, but its replacement has to be logged. If the
// log cannot be written the run ends instead of going on with a silently changed value, and the
// message reaches the terminal even at level 0.
TEST(ConfigRunSoft, UnwritableRunLogEndsTheRun) {
    testkit::TempDir tmp;
    const std::string def = default_run_config();
    spit("VESK.config", cfgtest::edited(def, {cfgtest::value_edit(def, 19, "7")}));
    ConfRead r;
    r.arq = "VESK.config";
    // Only the log path is bad; the configuration itself is readable, so the exception can come
    // from nothing but the failed log write.
    r.log = "no/such/dir/run.LOG";
    r.s.rverbose = 0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(r.read(), RunEnded);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Read_Config] run log not written @@@@"), std::string::npos) << out;
}

// ---- Fatal problems ---------------------------------------------------------------------

TEST(ConfigRunFatal, NormalisationWindow) {
    cfgtest::PinnedClock clock;
    const std::string def = default_run_config();
    // Three kinds of rejection, one per row. A window 0.5 wide is too narrow while 0.6 passes. A
    // lbd_norm outside the window gives two texts, and so does a reversed window, even though 3990
    // against 4000 to 4040 has its limits in order. A value that is not positive gives all three
    // "must be > 0" texts, also when a single one is at fault, as with 50 in 0 to 100.
    struct Case {
        std::string lbd, low, upp;
        std::vector<std::string> texts;  // none: accepted
    } cases[] = {
        {"4000.2", "4000", "4000.5", {"[Read_Config] @ llownorm ~= luppnorm @"}},
        {"4000.2", "4000", "4000.6", {}},
        {"4000", "4000", "4000", {"[Read_Config] @ llownorm ~= luppnorm @"}},
        {"3990", "4000", "4040", {"[Read_Config] lbd_norm is out of range", "[Read_Config] @ llownorm => luppnorm @"}},
        {"4050", "4000", "4040", {"[Read_Config] lbd_norm is out of range", "[Read_Config] @ llownorm => luppnorm @"}},
        {"4020", "4040", "4000", {"[Read_Config] lbd_norm is out of range", "[Read_Config] @ llownorm => luppnorm @"}},
        {"50", "0", "100",
         {"[Read_Config] lbd_norm must be > 0 @@@", "[Read_Config] llownorm must be > 0 @@@",
          "[Read_Config] luppnorm must be > 0 @@@"}},
        {"0", "-10", "10",
         {"[Read_Config] lbd_norm must be > 0 @@@", "[Read_Config] llownorm must be > 0 @@@",
          "[Read_Config] luppnorm must be > 0 @@@"}},
    };
    for (const Case& c : cases) {
        testkit::TempDir tmp;
        spit("VESK.config", cfgtest::edited(def, {cfgtest::value_edit(def, 11, c.lbd), cfgtest::value_edit(def, 12, c.low),
                                                  cfgtest::value_edit(def, 13, c.upp)}));
        ConfRead r;
        r.arq = "VESK.config";
        r.s.rverbose = 0;
        testing::internal::CaptureStdout();
        r.read();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string label = c.lbd + " in " + c.low + " .. " + c.upp;
        // Accepted windows stop here, since the checks further down describe a rejected file and
        // its log.
        if (c.texts.empty()) {
            EXPECT_EQ(r.iskeepon, 1) << label;
            EXPECT_EQ(out, "") << label;
            continue;
        }
        // The terminal shows the heading and then each text indented by four spaces, with no blank
        // line before it. The report for read errors in the next test does start with one.
        std::string term = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
        for (const auto& t : c.texts) term += "    " + t + "\n";
        EXPECT_EQ(out, term) << label;
        EXPECT_EQ(slurp("run.LOG"), cfgtest::log_block(c.texts)) << label;
        EXPECT_EQ(r.arq, "NONE") << label;
        EXPECT_EQ(r.iskeepon, 0) << label;
        // The window keeps what was read; the later lines were not reached.
        EXPECT_EQ(r.s.llownorm, std::stod(c.low)) << label;
        EXPECT_EQ(r.s.iserroon, StateConfig{}.iserroon) << label;
        EXPECT_EQ(r.s.n_chunks, -999) << label;
    }
}

TEST(ConfigRunFatal, ReadErrorsKeepWhatWasReadBefore) {
    cfgtest::PinnedClock clock;
    const std::string def = default_run_config();
    auto lines = cfgtest::split_lines(def);
    const std::string first60 = cfgtest::join_lines(std::vector<std::string>(lines.begin(), lines.begin() + 60));
    const std::string first89 = cfgtest::join_lines(std::vector<std::string>(lines.begin(), lines.begin() + 89));
    struct Case {
        std::string what, text;
        int line;  // where the read stops: the line named in the report
        // Looks at fields on both sides of the failing line: those before it hold what was read,
        // those after it their initial values, such as -999. This shows that nothing is rolled
        // back and nothing is read ahead.
        std::function<void(const StateConfig&)> check;  // values before and after the failing line
    } cases[] = {
        {"a letter in an integer line (56), a switch replaced before it",
         cfgtest::edited(def, {cfgtest::value_edit(def, 56, "six"), cfgtest::value_edit(def, 19, "7")}), 56,
         [](const StateConfig& s) {
             EXPECT_EQ(s.iserroon, 0);  // replaced by its test, which was made
             EXPECT_EQ(s.paramupp(7), 4.0);
             EXPECT_EQ(s.seed_org, 123456);
             // The failing line's own field also keeps its initial value; no partial result is
             // stored.
             EXPECT_EQ(s.numloops, -999);
             EXPECT_EQ(s.n_chunks, -999);
         }},
        {"a file of 60 lines", first60, 61,
         [](const StateConfig& s) {
             EXPECT_EQ(s.paverage, 1);  // line 60, read
             EXPECT_EQ(s.frefresh, -999);
             EXPECT_EQ(s.tinitial, -999.0);
         }},
        {"a file of 89 lines", first89, 90, [](const StateConfig& s) { EXPECT_EQ(s.z_metals, 0.008); EXPECT_EQ(s.n_chunks, -999); }},
        {"an empty file", "", 1, [](const StateConfig& s) { EXPECT_EQ(s.cversion, ""); }},
        {"a decimal number in an integer line", cfgtest::edited(def, {cfgtest::value_edit(def, 26, "3.0")}), 26,
         [](const StateConfig& s) { EXPECT_EQ(s.ismaskon, 0); EXPECT_EQ(s.isoutput, -999); }},
        {"a word in a real line", cfgtest::edited(def, {cfgtest::value_edit(def, 84, "hot")}), 84,
         [](const StateConfig& s) { EXPECT_EQ(s.del_mean, 0.00001); EXPECT_EQ(s.telectro, -999.0); }},
        {"a word in a bound line", cfgtest::edited(def, {cfgtest::value_edit(def, 41, "nan")}), 41,
         [](const StateConfig& s) { EXPECT_EQ(s.paramlow(3), -0.5); EXPECT_EQ(s.paramupp(3), 0.0); }},
    };
    for (const Case& c : cases) {
        testkit::TempDir tmp;
        spit("VESK.config", c.text);
        ConfRead r;
        r.arq = "VESK.config";
        r.s.rverbose = 0;
        testing::internal::CaptureStdout();
        r.read();
        const std::string out = testing::internal::GetCapturedStdout();
        // the report names the failing line and shows it
        const std::string where = "[Read_Config] " + cfgtest::where(c.text, c.line);
        EXPECT_EQ(out, "\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_Config] conf-file contains ERROR\n    " +
                           where + "\n")
            << c.what;
        const std::string log = slurp("run.LOG");
        const std::string block = cfgtest::log_block({"[Read_Config] conf-file contains ERROR", where});
        // Must be fatal: with a shorter log the unsigned subtraction below would wrap around and
        // substr would throw.
        ASSERT_GE(log.size(), block.size()) << c.what;
        EXPECT_EQ(log.substr(log.size() - block.size()), block) << c.what;
        EXPECT_EQ(r.arq, "NONE") << c.what;
        EXPECT_EQ(r.iskeepon, 0) << c.what;
        c.check(r.s);
    }
}

// A file that is there but cannot be read is rejected, never taken for a
// missing one (which the caller would overwrite with the defaults).
TEST(ConfigRunFatal, ExistingButUnreadableFileIsRejected) {
    cfgtest::PinnedClock clock;
    testkit::TempDir tmp;
    // A directory under the file's name exists but cannot be read as a file. Unlike removed
    // permissions, this also holds when the tests run with administrator rights.
    std::filesystem::create_directory("VESK.config");
    ConfRead r;
    r.arq = "VESK.config";
    testing::internal::CaptureStdout();
    r.read();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Read_Config] conf-file not readable @"), std::string::npos) << out;
    EXPECT_EQ(slurp("run.LOG"), cfgtest::log_block({"[Read_Config] conf-file not readable @"}));
    // "NONE" is what separates this from a missing file, where arq keeps its name and the caller
    // goes on to Create_Conf.
    EXPECT_EQ(r.arq, "NONE");
    EXPECT_EQ(r.iskeepon, 0);
    // The rejected entry must still be the directory it was, neither removed nor replaced by a
    // default file.
    EXPECT_TRUE(std::filesystem::is_directory("VESK.config"));
}

}  // namespace
}  // namespace vesk
