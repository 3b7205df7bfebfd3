// The program as a user meets it from a shell: the banner, the informational
// words, rejected command lines, the model grid and list files.

#include <gtest/gtest.h>

#include <fitsio.h>
#include <giza-version.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "testkit.h"

namespace {

using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
using vesk::testkit::spit;
using vesk::testkit::TempDir;

// Runs the VESK program from shell commands and compares what it prints, its exit status and the
// log files it leaves with texts spelled out here. A test usually builds a command with vesk(),
// hands it to run(), cuts the banner away with after_start() and compares the rest, whole or by
// its opening. The tests share the Shell fixture, which first writes a small base list and a
// spectrum, and they find logs through run_logs(). This note is three bytes in UTF-8 but one
// character wide, so frame widths are measured with chars() while substr() offsets count three
// bytes a note.
const std::string N = "\u266A";

std::string rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}
// Counts UTF-8 characters by skipping continuation bytes, the ones whose top two bits are 10. A
// row of 68 notes therefore gives 68, although size() would give 204.
std::size_t chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
std::string pad(const std::string& s, std::size_t w) { return s + std::string(w > chars(s) ? w - chars(s) : 0, ' '); }
// A final newline adds no element, but an empty line before it does: "a\n" gives one line and
// "a\n\n" gives two, the second empty. The size checks on the tails of the help and options boxes
// count on this.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    std::string l;
    while (std::getline(ss, l)) v.push_back(l);
    return v;
}

const std::string kStart = "            Starting VESK v.1 spectral synthesis code\n";

// What the program prints after its banner and start line.
std::string after_start(const std::string& out) {
    // When the start line is absent the marker text is returned, so a comparison fails with a
    // readable message instead of substr throwing on npos.
    std::size_t k = out.find(kStart);
    return k == std::string::npos ? "<no start line>" : out.substr(k + kStart.size());
}

// The arguments are pasted in unquoted and the shell splits them, so one string such as "-s 3000
// 9500 4000" reaches the program as four words.
std::string vesk(const std::string& args) { return vesk::testkit::vesk() + (args.empty() ? "" : " " + args); }

const std::string kHint =
    "\n"
    "    * Please type: -help for help\n"
    "                  ./VESK -help\n"
    "    * Please type: -options to see available options\n"
    "                  ./VESK -options\n";

// Collects names in the current directory that begin with VESK_; rfind with position 0 is a prefix
// test. Directory order is unspecified, so callers check the size before they use the first entry.
// The names are gathered before anything is returned, which lets callers delete the files while
// looping over the result.
std::vector<std::string> run_logs() {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("VESK_", 0) == 0) v.push_back(e.path().filename().string());
    return v;
}

// A spectrum the loop takes through its preparation and line fit (a text
// table of 301 points from 3950 Å with a small deterministic scatter about a
// flat continuum, whatever its name says, short so that its line fit is
// quick); the base list "x" then drops it, so a run that starts ends
// orderly with status 3 (every spectrum taken was dropped).
std::string usable_spectrum() {
    std::string s;
    for (int i = 0; i <= 300; ++i) {
        double scatter = std::sin(i * 12.9898) * 43758.5453;
        // Subtracting the floor leaves a fraction from 0 up to 1 for negative values too, and the
        // further 0.5 centres it on zero. For i = 0 the sine is 0, scatter becomes -0.5 and the
        // row written is "3950 0.975000 0.03". The flux thus stays within 0.025 of 1, and the same
        // rows come out on each call.
        scatter -= std::floor(scatter) + 0.5;
        s += std::to_string(3950 + 2 * i) + " " + std::to_string(1.0 + 0.05 * scatter) + " 0.03\n";
    }
    return s;
}

// GoogleTest builds a new fixture for each test, and dir_ is constructed before SetUp runs, so it
// spans the files written there and by the test body. Paths are relative to the current directory,
// the same one run_logs() searches.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"base", "data"}) std::filesystem::create_directories(d);
        // The list names one base element, x, and SetUp writes no file of that name. Runs that get
        // past their arguments rely on this to end soon with status 3 instead of fitting the
        // spectrum.
        spit("base/lib.txt", "x\n");
        spit("data/spec.fits", usable_spectrum());
    }
    TempDir dir_;
};

TEST_F(Shell, BannerAndStartLine) {
    RunResult r = run(vesk("-version"));
    std::vector<std::string> l = lines_of(r.out);
    // An assertion, not an expectation, because the fixed indexes below would read past the end of
    // a shorter output.
    ASSERT_GT(l.size(), 44u);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], rep(N, 68));
    EXPECT_EQ(l[2], rep(N, 3) + std::string(26, ' ') + "Welcome to" + std::string(26, ' ') + rep(N, 3));
    EXPECT_EQ(l[3], rep(N, 3) + std::string(62, ' ') + rep(N, 3));
    // Eleven bytes are nine for the three notes plus two spaces. The rest of this row is left
    // open, apart from its width, which the loop below checks.
    EXPECT_EQ(l[4].substr(0, 11), rep(N, 3) + "  ");
    EXPECT_EQ(l[5], rep(N, 3) + std::string(27, ' ') + "VESK v.1" + std::string(27, ' ') + rep(N, 3));
    EXPECT_EQ(l[7], rep(N, 68));
    EXPECT_EQ(l[40], rep(N, 68));
    EXPECT_EQ(l[41], "");
    // Rows 1 to 40 form the box. The width is counted in characters and the left edge in bytes,
    // since three notes take nine bytes.
    for (std::size_t i = 1; i <= 40; ++i) {
        EXPECT_EQ(chars(l[i]), 68u) << i;
        EXPECT_EQ(l[i].substr(0, 9), rep(N, 3)) << i;
    }
    EXPECT_EQ(l[42], "");
    // lines_of() has removed the newline that kStart ends with, so it is put back before
    // comparing.
    EXPECT_EQ(l[43] + "\n", kStart);
    EXPECT_EQ(r.status, 0);
}

// Compares the complete output after the start line, so extra or missing text fails as well. The
// cases share one directory, which lets the single log check at the end cover them together.
TEST_F(Shell, InformationalAndWrongWords) {
    const std::string version_box = "\n" + rep(N, 68) + "\n" + N +
                                    " Versatile Evolutionary Spectral Kit for Galaxy Populations       |\n" + N +
                                    " Version: v.1" + std::string(53, ' ') + "|\n" + N +
                                    " NAME ->: VESK TarnBorelaKL  release" + std::string(30, ' ') + "|\n" +
                                    rep(N, 68) + "\n\n";
    const std::string verbosity_box =
        std::string(18, ' ') + "\n"
        "! *** Fverbose = VESK verbosity mode *******************************\n"
        "!     Verbosity mode for VESK are set to:                          !\n"
        "!                                                                  !\n"
        "!     00) Minimum                      -> VESK body structure      !\n"
        "!     01) Read                         -> Read routines stuff      !\n"
        "!     02) Processing                   -> Process routines stuff   !\n"
        "!     03) Read + Processing            -> 1 + 2                    !\n"
        "!     04) Fitting Routines             -> Fitting routines         !\n"
        "!     05) Read + Fit                   -> 1 + 4                    !\n"
        "!     06) Processing + Fit             -> 2 + 4                    !\n"
        "!     07) Read + Processing + Fit      -> 1 + 2 + 4                !\n"
        "!     08) Verborragic mode             -> Basic routines in VESK   !\n"
        "!     09) Super verborragic mode       -> All   routines in VESK   !\n"
        "!     10) Ultra-Super verborragic mode -> All   routines used      !\n" +
        std::string(68, '!') + "\n";
    // The echo repeats the word as typed, while the match accepts VERSION without its dash and in
    // capitals. A bare spectrum path is rejected like an unknown word even though the file exists,
    // because it comes without -i. The last case, -il, fails with the echo alone and no hint.
    struct Case {
        std::string args;
        std::string expected;
        bool ok;
    } cases[] = {
        {"", "\n    Command line: 0\n    Command line: Not found -> RunTime Error\n" + kHint, false},
        {"-version", "\n    Command line: -version\n" + version_box, true},
        {"VERSION", "\n    Command line: VERSION\n" + version_box, true},
        {"-verbosity", "\n    Command line: -verbosity\n" + verbosity_box, true},
        {"foo", "\n    Command line: foo\nWrong command line -> RunTime Error\n" + kHint, false},
        {"data/spec.fits", "\n    Command line: data/spec.fits\nWrong command line -> RunTime Error\n" + kHint, false},
        {"error", "\n    Command line: error\nWrong command line -> RunTime Error\n" + kHint, false},
        {"-il", "\n    Command line: -il\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = run(vesk(c.args));
        EXPECT_EQ(after_start(r.out), c.expected);
        // Just zero against non-zero is compared; the actual status is printed when the check
        // fails.
        EXPECT_EQ(r.status == 0, c.ok) << r.status;
    }
    EXPECT_TRUE(run_logs().empty());   // nothing logged, no log left behind
}

// Only the opening is compared, so whatever follows the box may change freely. This box closes
// with a note and 67 dashes, 68 characters in total, where the version box closes with a full row
// of notes.
TEST_F(Shell, DemonstrationOpensWithItsBox) {
    const std::string box = "\n" + rep(N, 68) + "\n" + N +
                            " Versatile Evolutionary Spectral Kit for Galaxy Populations       |\n" + N +
                            " Version: v.1" + std::string(53, ' ') + "|\n" + N +
                            " NAME ->: VESK TarnBorelaKL  release" + std::string(30, ' ') + "|\n" + N +
                            std::string(66, ' ') + "|\n" + N + std::string(67, '-') + "\n\n";
    RunResult r = run(vesk("-Demo"), "n\n");
    EXPECT_EQ(r.status, 0);
    const std::string head = "\n    Command line: -Demo\n" + box;
    EXPECT_EQ(after_start(r.out).substr(0, head.size()), head);
}

TEST_F(Shell, HelpBoxByteForByte) {
    // Frames a row as note, 66 columns of text, note, which makes 68 characters. The two example
    // commands are longer than that and stand outside the frame, so they are added without f().
    auto f = [](const std::string& s) { return N + pad(s, 66) + N + "\n"; };
    const std::string expected_head =
        "\n" + rep(N, 68) + "\n" + f("     Help window activated") + f("") +
        f("     There are two main options to run VESK") + f("") + f("     a)  Giving a list of parameters") +
        f("         Optimal number of parameters to run VESK = 5") + f("") +
        f("         Standalone run for a single spectrum") + f("         EXAMPLE:") + "\n" +
        "./VESK -i gals_dir/spectrum        -b base_dir/arq_base -s lambdamin lambdamax lambdastep -r Resolution "
        "-d Distance\n\n" +
        f("") + f("         List of galaxies to run multiple VESK fits") + f("         EXAMPLE:") + "\n" +
        "./VESK -l gals_dir/list_of_spectra -b base_dir/arq_base -s lambdamin lambdamax lambdastep -r Resolution "
        "-d Distance\n\n" +
        f("") + f(" OBS.:   The latter is always the best option for large data") +
        f("         sets, specially if the base elements are the same.") +
        f("         Therefore, it needs to be read only once, which saves") + f("         CPU processing time.") +
        f("") + f("         \u2200 available options and usage type ./VESK -options") + f("") +
        f(" CAUTION ********************************************************") +
        f("         The VESK.config & PLOT.config files must be in") +
        f("         your executable directory. Otherwise they will be") +
        f("         automatically created with default options.") +
        f(" CAUTION ********************************************************") + f("");
    for (const char* w : {"help", "HELP", "-h", "--help"}) {
        SCOPED_TRACE(w);
        RunResult r = run(vesk(w));
        EXPECT_EQ(r.status, 0);
        std::string text = after_start(r.out);
        const std::string cmd = "\n    Command line: " + std::string(w) + "\n";
        // Assertions guard both cuts: once the prefix has matched, the text is at least that long
        // and substr() cannot throw.
        ASSERT_EQ(text.substr(0, cmd.size()), cmd);
        text = text.substr(cmd.size());
        ASSERT_EQ(text.substr(0, expected_head.size()), expected_head);
        // The date line, then the closing row.
        std::vector<std::string> tail = lines_of(text.substr(expected_head.size()));
        ASSERT_EQ(tail.size(), 2u);
        // The date changes from run to run, so this row is held to its width and its first note
        // alone.
        EXPECT_EQ(chars(tail[0]), 68u);
        EXPECT_EQ(tail[0].substr(0, 3), N);
        EXPECT_EQ(tail[1], rep(N, 68));
    }
}

TEST_F(Shell, OptionsBoxByteForByte) {
    // This box is 72 wide: a note, 70 padded columns and a bar. The dash row matches it with 1 +
    // 71, and the separator with a note, a space, 68 dashes, a space and a note.
    auto o = [](const std::string& s) { return N + pad(s, 70) + "|\n"; };
    const std::string dash = N + std::string(71, '-') + "\n";
    const std::string sep = N + " " + std::string(68, '-') + " " + N + "\n";
    std::string expected =
        "\n" + rep(N, 72) + "\n" + o(" Versatile Evolutionary Spectral Kit for Galaxy Populations") + N +
        " Version: v.1" + std::string(57, ' ') + "|\n" + N + " NAME ->: VESK TarnBorelaKL  release" +
        std::string(34, ' ') + "|\n" + o("") + dash + o(" Options     | Description        Usage") + dash + o("") +
        o(" -help      |              Help: -help") + o(" -demo      |     Demonstration: -demo") +
        o(" -version   |   Current version: -version") + o(" -verbosity |   Verbosity modes: -verbosity") + o("") +
        sep + o("");
    for (const char* l : {" -b         |  file & directory: -b    basefile base_dir",
                          "               directory & file: -b    base_dir basefile",
                          "               directory / file: -b    base_dir/basefile",
                          " -c         |  file & directory: -c    filename conf_dir",
                          "               directory & file: -c    conf_dir filename",
                          "               directory / file: -c    conf_dir/filename",
                          " -d         |          distance: -d    Distance",
                          " -g         |    Gas conditions: -g    Condition",
                          " -i         |  file & directory: -i    filename file_dir",
                          "               directory & file: -i    file_dir filename",
                          "               directory / file: -i    file_dir/filename",
                          " -l         |  list & directory: -l    listname file_dir",
                          "               directory & list: -l    file_dir listname",
                          "               directory / list: -l    file_dir/listname",
                          " -o         |  file & directory: -o    filename file_dir",
                          "               directory & file: -o    file_dir filename",
                          "               directory / file: -o    file_dir/filename",
                          " -p         |  file & directory: -p    filename file_dir",
                          "               directory & file: -p    file_dir filename",
                          "               directory / file: -p    file_dir/filename",
                          " -r         |                  : -r    Resolution",
                          " -s         |     Synthesis par: -s    lambdamin lambdamax lambdastep",
                          " -u         |                  : -u    FluxUnit",
                          " -v         |     Set verbosity: -v    Number_v (00 -- 10)",
                          " -z         |      Set redshift: -z    z_option  {min max}"})
        expected += o(l);
    expected += o("") + sep + o("") + o(" EXTRAS     |") + o(" -mdir      |  file & directory: -mdir arq_mask mask_dir") +
                o(" -mode      |          Run mode: -mode Run_Mode") +
                o(" -pdir      |  file & directory: -pdir filename plot_con") +
                o("               directory & file: -pdir plot_con filename") +
                o("               directory / file: -pdir plot_con/filename") + o("");
    RunResult r = run(vesk("-options"));
    EXPECT_EQ(r.status, 0);
    std::string text = after_start(r.out);
    const std::string cmd = "\n    Command line: -options\n";
    ASSERT_EQ(text.substr(0, cmd.size()), cmd);
    text = text.substr(cmd.size());
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    std::vector<std::string> tail = lines_of(text.substr(expected.size()));
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(chars(tail[0]), 72u);
    EXPECT_EQ(tail[0].substr(0, 3), N);
    // The last three bytes are one note, so this date row closes with a note where the option rows
    // close with a bar.
    EXPECT_EQ(tail[0].substr(tail[0].size() - 3), N);
    EXPECT_EQ(tail[1] + "\n", dash);
    EXPECT_EQ(tail[2], "");
}

// Rows 0 and 1 hold the blank line and the echoed word, which differs between the two spellings,
// so checking starts at row 2. From row 5 to the end the rows must be 71 characters wide, which
// also rules out blank lines there.
TEST_F(Shell, LibraryNotices) {
    for (const char* w : {"-thirdpartylicenses", "ThirdParty"}) {
        RunResult r = run(vesk(w));
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> l = lines_of(after_start(r.out));
        ASSERT_GT(l.size(), 10u);
        EXPECT_EQ(l[2], "");
        EXPECT_EQ(l[3], "    THIRD PARTY LICENSES" + std::string(47, ' '));
        EXPECT_EQ(l[4], "");
        EXPECT_EQ(l[5], std::string(71, '*'));
        for (std::size_t i = 5; i < l.size(); ++i) EXPECT_EQ(chars(l[i]), 71u) << l[i];
        const std::string all = r.out;
        // The expected versions come from the library headers this test is compiled with, so a
        // library update needs no edit here. The program must be built against the same headers
        // for the texts to agree.
        EXPECT_NE(all.find(std::string("Version: ") + GIZA_VERSION_STRING), std::string::npos);
        EXPECT_NE(all.find("Version: " + std::to_string(CFITSIO_MAJOR) + "." + std::to_string(CFITSIO_MINOR) + "." +
                           std::to_string(CFITSIO_MICRO)),
                  std::string::npos);
        EXPECT_NE(all.find("* giza - a scientific plotting library built on cairo"), std::string::npos);
        EXPECT_NE(all.find("* Permission to freely use, copy, modify, and distribute this"), std::string::npos);
    }
}

// Each case appends one bad option to arguments that are otherwise complete, so the message can be
// traced to that option. Some messages follow the echo on the same line and others start on a new
// one; the expected texts keep that difference, which users' scripts may see.
TEST_F(Shell, RejectedOptionsByteForByte) {
    const std::string run_args = "-i data/spec.fits -b base/lib.txt ";
    struct Case {
        std::string args;
        std::string expected;
    } cases[] = {
        {"-s 3000 9500 4000",
         "\n    Command line: \n"
         "    Command line: Incorrect set of variables for -s\n"
         "                  -s Olsynini Olsynfin Olsyndel\n"
         "                  -s 3000 9500 4000\n" + kHint},
        {"-z -400 400 0",
         "\n    Command line:     Command line: Incorrect redshift options for -z\n"
         "                  -z auto\n"
         "                  -z   no\n"
         "                  -z  yes v_min v_max delta_v\n"
         "                  -z -400 400 0\n" + kHint},
        {"-u 0",
         "\n    Command line: \n"
         "    Command line: Incorrect flux unit for -u\n"
         "                  -u FluxUnit\n"
         "                  -u 0\n" + kHint},
        {"-e calr",
         "\n    Command line: \n"
         "    Command line: Incorrect value for -e\n"
         "                  -e R_lawOPT\n"
         "                  -e calr\n" + kHint},
        {"-c nothere",
         "\n    Command line:     Command line: Incorrect path for -c\n"
         "                  -c arcconfig conf_dir\n"
         "                  -c conf_dir arcconfig\n"
         "                  -c conf_dir/arcconfig\n"
         "                  nothere\n" + kHint},
        {"-b base/none.txt",
         "\n    Command line: \n"
         "    Command line: Incorrect path for -b\n"
         "                  -b Base_File base_dir\n"
         "                  -b base_dir Base_File\n"
         "                  -b base_dir/Base_File\n"
         "                  -b base/none.txt\n" + kHint},
        {"-mode x", "\n    Command line: \n"},   // no text; the line is ended
        {"-l data/spec.fits", "\n    Command line:     Command line: Incorrect path. Use either -i or -l option\n"
                              "    One spectrum: -i spectrum input_dir\n"
                              "                  -i input_dir spectrum\n"
                              "                  -i input_dir/spectrum\n"
                              "    List spectra: -l listspec input_dir\n"
                              "                  -l input_dir listspec\n"
                              "                  -l input_dir/listspec\n"
                              "                  \n" + kHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = run(vesk(run_args + c.args));
        EXPECT_EQ(after_start(r.out), c.expected);
        EXPECT_NE(r.status, 0);
    }
    // This run stands apart from the table because run_args already supplies -b, and here it has
    // to be absent. The last message row then ends in "-b " with a space and no value.
    RunResult r = run(vesk("-i data/spec.fits -d 5"));
    EXPECT_EQ(after_start(r.out), "\n    Command line:     Command line: Incorrect path for -b\n"
                                  "                  -b Base_File base_dir\n"
                                  "                  -b base_dir Base_File\n"
                                  "                  -b base_dir/Base_File\n"
                                  "                  -b \n" + kHint);
    EXPECT_NE(r.status, 0);
}

TEST_F(Shell, ModelGridLimit) {
    const std::string terminal_block =
        "\n    Command line: \n"
        "\n"
        "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
        "    [MainVESKv.1] Resolution is too high @\n"
        "    [MainVESKv.1] Increase Olsyndel AND/OR\n"
        "    [MainVESKv.1] Decrease total \u03bb Range @\n";
    // Kept apart from the terminal text because the log has no command line echo and spells
    // "decrease" with a small letter.
    const std::string log_block =
        "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
        "    [MainVESKv.1] Resolution is too high @\n"
        "    [MainVESKv.1] Increase Olsyndel AND/OR\n"
        "    [MainVESKv.1] decrease total \u03bb Range @\n";
    for (const char* step : {"0.35", "0"}) {
        SCOPED_TRACE(step);
        // Logs of the previous pass are removed first, so the single log found below belongs to
        // this run.
        for (const auto& f : run_logs()) std::filesystem::remove(f);
        RunResult r = run(vesk(std::string("-i data/spec.fits -b base/lib.txt -s 3000 9500 ") + step));
        EXPECT_EQ(after_start(r.out), terminal_block);
        EXPECT_NE(r.status, 0);
        std::vector<std::string> logs = run_logs();
        ASSERT_EQ(logs.size(), 1u);
        std::string log = slurp(logs[0]);
        ASSERT_EQ(log.substr(0, log_block.size()), log_block);
        std::vector<std::string> rest = lines_of(log.substr(log_block.size()));
        // After the four-line block the log holds exactly one more line, the stamp, of which only
        // the fixed 11-byte opening is compared.
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_EQ(rest[0].substr(0, 11), "    VESK - ");
        // The log is named after the start stamp, digits only.
        EXPECT_EQ(logs[0].substr(logs[0].size() - 4), ".LOG");
        // The search starts behind the five bytes of "VESK_", and the first non-digit must be the
        // dot of the suffix. For a name like VESK_123.LOG that is position 8, which equals 12 - 4.
        EXPECT_EQ(logs[0].find_first_not_of("0123456789", 5), logs[0].size() - 4);
    }
    for (const auto& f : run_logs()) std::filesystem::remove(f);
    RunResult r = run(vesk("-i data/spec.fits -b base/lib.txt -s 3000 9500 0.3501"));
    // The grid is accepted and the loop goes on to the spectrum.
    const std::string accepted = after_start(r.out);
    EXPECT_EQ(accepted.substr(0, 20), "\n    Command line: \n");
    EXPECT_EQ(accepted.find("Resolution is too high"), std::string::npos);
    // Status 3 shows that the run got past the grid check and dropped its spectrum, whereas a
    // refused grid would also give a non-zero status.
    EXPECT_EQ(r.status, 3);
    ASSERT_EQ(run_logs().size(), 1u);
    EXPECT_EQ(slurp(run_logs()[0]).find("Resolution is too high"), std::string::npos);
}

TEST_F(Shell, RunsTogetherKeepTheirOwnLogs) {
    // Several runs started at once, each ending with a logged problem.
    const std::string one = vesk("-i data/spec.fits -b base/lib.txt -s 3000 9500 0") + " >/dev/null";
    // The subshell starts four runs in the background, and wait holds it open until they have
    // ended; without it the logs could be counted before they are written.
    RunResult r = run("(" + one + " & " + one + " & " + one + " & " + one + " & wait)");
    std::vector<std::string> logs = run_logs();
    ASSERT_EQ(logs.size(), 4u);
    for (const auto& f : logs) {
        std::string log = slurp(f);
        // Four lines of the problem block plus the stamp make five. Runs sharing a log would show
        // up as too few files or as a wrong line count.
        EXPECT_EQ(lines_of(log).size(), 5u) << f << "\n" << log;   // one block each
    }
}

// The runs build on each other: a spectrum taken by an earlier run counts as done later, so their
// order and the spectra in each list decide the expected status. The three ways of giving list and
// directory are used in turn and must all report data/ as the directory.
TEST_F(Shell, ListFiles) {
    for (int i = 1; i <= 10; ++i) spit("data/s" + std::to_string(i) + ".fits", usable_spectrum());
    const std::string warning =
        "\n"
        "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
        "    [MainVESKv.1] Warning in list file @@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
        "    [MainVESKv.1] No number of spectra @@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
        "    [MainVESKv.1] Estimating N lines @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n";
    auto echo_head = [](int n, const char* list, int dist) {
        return "\n    [shellscript]\n    ... N_models: " + std::to_string(n) + "\n    ... lst_gals: " + list +
               "\n    ... IsDistOn: " + std::to_string(dist) + "\n    ... gals_dir: data/\n";
    };

    // A leading count is taken as the number of spectra, so this run prints no warning before
    // going on.
    spit("data/count.txt", "2\ns1.fits\ns2.fits\n");
    RunResult r = run(vesk("-l data/count.txt -b base/lib.txt -v 8"));
    EXPECT_EQ(r.status, 3);
    std::string text = after_start(r.out);
    EXPECT_EQ(text.substr(0, 20), "\n    Command line: \n");
    EXPECT_NE(text.find(echo_head(2, "count.txt", 0)), std::string::npos) << text;

    // Without a count the lines are estimated, and the blank one is not counted, giving 3. The
    // second column switches IsDistOn to 1. The spectrum s3 has not been taken before, which is
    // why the status is 3 again.
    spit("data/dist.txt", "s1.fits 10.5\ns2.fits 20\n\ns3.fits 30\n");
    r = run(vesk("-l dist.txt data -b base/lib.txt -v 9"));
    EXPECT_EQ(r.status, 3);
    text = after_start(r.out);
    const std::string head = "\n    Command line: " + warning + "    ... However, the runs will continue...\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find(echo_head(3, "dist.txt", 1)), std::string::npos) << text;

    spit("data/names.txt", "s1.fits\ns2.fits\ns3.fits\n");
    r = run(vesk("-l data names.txt -b base/lib.txt -v 10"));
    EXPECT_EQ(r.status, 0);   // all three done before: none taken
    EXPECT_NE(after_start(r.out).find(echo_head(3, "names.txt", 0)), std::string::npos);

    // 2 of 10 missing: reported, the run goes on.
    spit("data/some.txt", "s1.fits\ns2.fits\ns3.fits\ns4.fits\ns5.fits\ns6.fits\ns7.fits\ns8.fits\nx1\nx2\n");
    // The three runs above may have left logs, and the check below expects just the one from this
    // run.
    for (const auto& f : run_logs()) std::filesystem::remove(f);
    r = run(vesk("-l data/some.txt -b base/lib.txt"));
    EXPECT_EQ(r.status, 3);
    // Two of ten is exactly 20%, which is still allowed, and s4 to s8 are new, so the run ends
    // with status 3. With three of ten, 30%, the next run stops instead.
    const std::string some = "\n    Command line: " + warning +
                             "\n    2 out of 10 files do not exist in your list file. Verify!\n"
                             "    ... lst_gals: some.txt\n    ... gals_dir: data/\n"
                             "    ... However, the runs will continue...\n\n";
    EXPECT_EQ(after_start(r.out).substr(0, some.size()), some);
    ASSERT_EQ(run_logs().size(), 1u);
    std::filesystem::remove(run_logs()[0]);

    // 3 of 10 missing: the run ends.
    spit("data/many.txt", "s1.fits\ns2.fits\ns3.fits\ns4.fits\ns5.fits\ns6.fits\ns7.fits\nx1\nx2\nx3\n");
    r = run(vesk("-l data/many.txt -b base/lib.txt"));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(after_start(r.out), "\n    Command line: " + warning +
                                      "\n    3 out of 10 files do not exist in your list file. Verify!\n"
                                      "    ... lst_gals: many.txt\n    ... gals_dir: data/\n"
                                      "    More than 20% spectra do not exist in your list file\n");
    ASSERT_EQ(run_logs().size(), 1u);
    std::string log = slurp(run_logs()[0]);
    // The stamp must follow the message directly, so the search string spans the line break
    // between them.
    EXPECT_NE(log.find("    More than 20% spectra do not exist in your list file\n    VESK - "), std::string::npos);
    std::filesystem::remove(run_logs()[0]);

    // An empty list ends the run without the missing-count warning, which the full comparison
    // below confirms.
    spit("data/empty.txt", "");
    r = run(vesk("-l data/empty.txt -b base/lib.txt"));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(after_start(r.out), "\n    Command line: \n"
                                  "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                                  "    [MainVESKv.1]... Ending of list file @@@@\n");
}

}  // namespace
