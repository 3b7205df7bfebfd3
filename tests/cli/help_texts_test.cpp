/*
 * The tests cover the boxes of text shown for words such as help, version and options, and the
 * texts shown for a refused option. The functions that build the boxes return lines, which are
 * checked directly for number, width and wording. call4help takes its input from the shared state
 * mv, so help_for fills that state, captures what is printed and notes whether the run was ended
 * by a RunEnded exception. The word count in mv.contagem chooses the path: 1 looks the word up as
 * a request for information, 3 looks it up as an option in error, and 0 reports that no command
 * line was found.
 */
#include <gtest/gtest.h>

#include "cli/help_texts.h"
#include "cli_fixture.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"

namespace vesk {
namespace {

const std::string kN = "\u266A";

// Repeats a whole string, because the fill constructor of std::string repeats a single char and
// the frame character does not fit in one.
std::string rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Every line of a box has the width the frame asks for, counted in
// characters (the frame character is three bytes).
TEST(HelpTexts, BoxWidthsInCharacters) {
    // One row for each box. A value of 0 in to stands for the last line, as in the licences row,
    // whose length is not fixed here.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::size_t width;
        std::size_t from, to;   // the framed lines, 0-based, inclusive
    } cases[] = {
        {"help", help_box_lines(), 68, 1, 35},
        {"version", version_box_lines("v.1", "TarnBorelaKL"), 68, 1, 5},
        {"demo", demo_box_lines("v.1", "TarnBorelaKL"), 68, 1, 6},
        {"options", options_box_lines("v.1", "TarnBorelaKL"), 72, 1, 53},
        {"verbosity", verbosity_box_lines(""), 68, 1, 15},
        {"licences", library_notice_lines(), 71, 1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t to = c.to ? c.to : c.lines.size() - 1;
        // This must come before the indexing below. For an empty vector size() - 1 wraps round to
        // the largest size_t, and the assertion then stops the test.
        ASSERT_GT(c.lines.size(), to);
        for (std::size_t i = c.from; i <= to; ++i) {
            if (c.lines[i].empty()) continue;   // the blank lines of the help box
            // The two example command lines of the help box stand outside the frame.
            if (c.lines[i].rfind("./VESK", 0) == 0) continue;
            // Bytes would not do: a border of 68 frame characters is 204 bytes long but must count
            // as 68.
            EXPECT_EQ(char_count(c.lines[i]), c.width) << i << ": " << c.lines[i];
        }
    }
    // The sizes pin the ranges used above: the version box has 7 lines, of which 1 to 5 are framed
    // and 0 and 6 are blank.
    EXPECT_EQ(help_box_lines().size(), 36u);
    EXPECT_EQ(version_box_lines("v.1", "TarnBorelaKL").size(), 7u);
    EXPECT_EQ(options_box_lines("v.1", "TarnBorelaKL").size(), 55u);
    EXPECT_EQ(verbosity_box_lines("").size(), 16u);
}

TEST(HelpTexts, VersionAndOptionsHeadsAsWritten) {
    auto v = version_box_lines("v.1", "TarnBorelaKL");
    EXPECT_EQ(v[0], "");
    EXPECT_EQ(v[1], rep(kN, 68));
    // The padding follows from the width: frame 1, blank 1, title 58, blanks 7 and bar 1 make 68.
    // A title of another length needs another number of blanks.
    EXPECT_EQ(v[2], kN + " " + std::string(kProgramTitle) + std::string(7, ' ') + "|");
    EXPECT_EQ(v[3], kN + " Version: v.1" + std::string(53, ' ') + "|");
    EXPECT_EQ(v[4], kN + " NAME ->: VESK TarnBorelaKL  release" + std::string(30, ' ') + "|");
    EXPECT_EQ(v[5], rep(kN, 68));
    EXPECT_EQ(v[6], "");

    auto d = demo_box_lines("v.1", "TarnBorelaKL");
    EXPECT_EQ(d[5], kN + std::string(66, ' ') + "|");
    EXPECT_EQ(d[6], kN + std::string(67, '-'));
    EXPECT_EQ(d[7], "");

    // The options box is 72 wide instead of 68, so the same two head lines carry four more blanks:
    // 57 for 53 and 34 for 30.
    auto o = options_box_lines("v.1", "TarnBorelaKL");
    EXPECT_EQ(o[3], kN + " Version: v.1" + std::string(57, ' ') + "|");
    EXPECT_EQ(o[4], kN + " NAME ->: VESK TarnBorelaKL  release" + std::string(34, ' ') + "|");
    EXPECT_EQ(o[6], kN + std::string(71, '-'));
    EXPECT_EQ(o[15], kN + " " + std::string(68, '-') + " " + kN);
    EXPECT_EQ(o[41], kN + " -z         |      Set redshift: -z    z_option  {min max}            |");
    // Three bytes are taken from each end because that is one whole frame character; a slice of
    // another length would cut it or include its neighbour.
    EXPECT_EQ(o[52].substr(0, 3), kN);
    EXPECT_EQ(o[52].substr(o[52].size() - 3), kN);
    // The box lines are padded by fixed amounts, so the length of the title is checked by itself:
    // a change here explains a failure in the head lines above.
    EXPECT_EQ(char_count(kProgramTitle), 58u);
    EXPECT_EQ(char_count(kOriginText), 28u);
}

TEST(HelpTexts, LibraryNoticesNameTheLinkedLibraries) {
    auto l = library_notice_lines();
    std::string all;
    for (const auto& s : l) all += s + "\n";
    // The heading has 24 characters with its indent, and blanks fill it to the 71 of this text.
    EXPECT_EQ(l[1], "    THIRD PARTY LICENSES" + std::string(71 - 24, ' '));
    EXPECT_NE(all.find("giza"), std::string::npos);
    EXPECT_NE(all.find("cpgplot"), std::string::npos);
    EXPECT_NE(all.find("CFITSIO"), std::string::npos);
    EXPECT_NE(all.find("GNU General Public License"), std::string::npos);
    EXPECT_NE(all.find("DISCLAIMER:"), std::string::npos);
    for (const auto& s : l) {
        // Lines that open with a star are part of a frame and must close with one. Other lines are
        // free text, and empty ones have no last character to look at.
        if (!s.empty() && s[0] == '*') {
            EXPECT_EQ(s.back(), '*') << s;
        }
    }
}

// Result of one call4help run. status keeps -1 unless the run was ended, and informational keeps
// false in that case because the call never returned a value.
struct Captured {
    bool ended = false;
    int status = -1;
    bool informational = false;
    std::string out;
};

// The word, the echo text and the word count are set after startup_state, so that the preparation
// of the state cannot overwrite them.
Captured help_for(const std::string& word, int contagem, const std::string& echo = "") {
    clitest::startup_state();
    mv.arq_aux1 = word;
    mv.arq_lixo = echo;
    mv.contagem = contagem;
    Captured c;
    testing::internal::CaptureStdout();
    // Catching RunEnded lets both outcomes reach the line that stops the capture. Left open, the
    // capture would make the next one fail.
    try {
        c.informational = call4help();
    } catch (const RunEnded& e) {
        c.ended = true;
        c.status = e.status;
    }
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// Closes both the wrong-word texts and the option-error texts. The outputs are compared in full,
// so a change of one blank here affects many cases.
const std::string kHint =
    "\n"
    "    * Please type: -help for help\n"
    "                  ./VESK -help\n"
    "    * Please type: -options to see available options\n"
    "                  ./VESK -options\n";

// One or two leading dashes or none, and capitals or small letters, lead to the same text. These
// calls return true and do not end the run.
TEST(HelpTexts, SingleWordDispatchIgnoresCase) {
    struct Case {
        const char* word;
        // The help, version and options boxes share this beginning, a line break and a frame
        // character. It cannot tell them apart, so the searches after the loop look for a text
        // particular to each.
        const char* starts;   // the text begins with this
    } cases[] = {
        {"help", "\n\u266A"}, {"HELP", "\n\u266A"}, {"h", "\n\u266A"}, {"-H", "\n\u266A"}, {"--help", "\n\u266A"},
        {"-Version", "\n\u266A"}, {"version", "\n\u266A"}, {"OPTIONS", "\n\u266A"}, {"-options", "\n\u266A"},
        {"verbosity", "                  \n! *** Fverbose"}, {"-VERBOSITY", "                  \n! *** Fverbose"},
        {"thirdparty", "\n    THIRD PARTY LICENSES"}, {"-thirdpartylicenses", "\n    THIRD PARTY LICENSES"},
        {"ThirdPartyLicenses", "\n    THIRD PARTY LICENSES"}, {"-thirdParty", "\n    THIRD PARTY LICENSES"},
    };
    for (const auto& c : cases) {
        Captured r = help_for(c.word, 1);
        EXPECT_FALSE(r.ended) << c.word;
        EXPECT_TRUE(r.informational) << c.word;
        // rfind with start position 0 can match only at the beginning, which makes this a test for
        // a prefix.
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.word << "\n" << r.out.substr(0, 80);
    }
    EXPECT_NE(help_for("-version", 1).out.find(" Version: v.1"), std::string::npos);
    EXPECT_NE(help_for("-options", 1).out.find(" -mdir      |"), std::string::npos);
    EXPECT_NE(help_for("help", 1).out.find("Help window activated"), std::string::npos);

    // An unknown word ends the run with an error status. The word -helpme is there because a known
    // word at the beginning must not be enough.
    for (const char* wrong : {"error", "foo", "-helpme", "data/spec.fits"}) {
        Captured r = help_for(wrong, 1);
        EXPECT_TRUE(r.ended) << wrong;
        EXPECT_NE(r.status, kExitOk);
        EXPECT_EQ(r.out, "Wrong command line -> RunTime Error\n" + kHint) << wrong;
    }
    // As a single word -il is passed over in silence: no text, no end of the run and a false
    // result. With three words it has an error text, shown in the next test.
    Captured il = help_for("-il", 1);
    EXPECT_FALSE(il.ended);
    EXPECT_FALSE(il.informational);
    EXPECT_EQ(il.out, "");

    // With a count of 0 the run goes on after the text, although the same word with a count of 1
    // ends it.
    Captured none = help_for("error", 0);
    EXPECT_FALSE(none.ended);
    EXPECT_EQ(none.out, "    Command line: Not found -> RunTime Error\n" + kHint);
}

// The option-error texts, compared with letter case: name, first and last
// text line, echo line.
TEST(HelpTexts, OptionErrorTexts) {
    // echo goes into mv.arq_lixo and comes back as the last line of the text, indented by 18
    // blanks. For -il it is empty, which leaves a line of blanks only.
    struct Case {
        const char* word;
        const char* echo;
        std::string expected;
    } cases[] = {
        {"-b", "base/x",
         "    Command line: Incorrect path for -b\n"
         "                  -b Base_File base_dir\n"
         "                  -b base_dir Base_File\n"
         "                  -b base_dir/Base_File\n"
         "                  -b base/x\n"},
        {"-g", "-g x",
         "    Command line: Incorrect value for -g\n"
         "                  -g Condition ([0]:No || [1]:Yes)\n"
         "                  -g x\n"},
        {"-i", "NONE",
         "    Command line: Incorrect path for -i\n"
         "                  -i spectrum input_dir\n"
         "                  -i input_dir spectrum\n"
         "                  -i input_dir/spectrum\n"
         "                  -i NONE\n"},
        {"-il", "",
         "    Command line: Incorrect path. Use either -i or -l option\n"
         "    One spectrum: -i spectrum input_dir\n"
         "                  -i input_dir spectrum\n"
         "                  -i input_dir/spectrum\n"
         "    List spectra: -l listspec input_dir\n"
         "                  -l input_dir listspec\n"
         "                  -l input_dir/listspec\n"
         "                  \n"},
        {"-z", "-z 1 2 0",
         "    Command line: Incorrect redshift options for -z\n"
         "                  -z auto\n"
         "                  -z   no\n"
         "                  -z  yes v_min v_max delta_v\n"
         "                  -z 1 2 0\n"},
        {"-delay", "-delay 0 0 -1",
         "    Command line: Incorrect set of variables for -delay\n"
         "                  -delay day hour minute\n"
         "                  day, hour & minute are real numbers\n"
         "                  -delay 0 0 -1\n"},
        {"-pdir", "cfg/none",
         "    Command line: Incorrect path for -pdir\n"
         "                  -pdir arq_plot plot__dir\n"
         "                  -pdir plot__dir arq_plot\n"
         "                  -pdir plot__dir/arq_plot\n"
         "                  cfg/none\n"},
    };
    for (const auto& c : cases) {
        Captured r = help_for(c.word, 3, c.echo);
        // Printing an option error does not end the run by itself; call4help returns and leaves
        // that to its caller.
        EXPECT_FALSE(r.ended);
        EXPECT_EQ(r.out, c.expected + kHint) << c.word;
    }
    // Every option that can be refused has a text, except -mode (-l says
    // what every other file option says: a missing list is no silent end).
    for (const char* w : {"-b", "-c", "-d", "-e", "-g", "-i", "-il", "-l", "-o", "-p", "-r", "-s", "-t", "-u", "-v",
                          "-z", "-cosmo", "-delay", "-mdir", "-pdir"})
        EXPECT_FALSE(option_error_lines(w).empty()) << w;
    // Words without an error text print nothing, not even the hint. -B is here because options
    // keep their letter case, and help because it is a request only when it stands alone.
    for (const char* w : {"-mode", "-B", "-oooo", "help"}) {
        Captured r = help_for(w, 3, "x");
        EXPECT_EQ(r.out, "") << w;
    }
}

}  // namespace
}  // namespace vesk
