/*
 * Pins down how the command line is read, from single values up to whole runs. The first tests
 * call the value readers and path forms directly; the others pass word lists to parse, which
 * resets the run state, runs shellscript and returns the printed text with whether and how the run
 * ended. Settings are then read from the global mv, so a check on them must come before the next
 * parse. Many outcomes depend on which names exist in the tree that CliDir lays out.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cli/command_line.h"
#include "cli_fixture.h"
#include "common/run_state.h"

namespace vesk {
namespace {

using clitest::CliDir;
using clitest::parse;

// Listed reals end at a blank or a comma, so 2,7 reads as 2, and take a d exponent, so 1d2 is 100.
// The fixed field of read_i15 works differently: blanks inside it are dropped, which makes 1 2
// into 12, and an all-blank field is a valid 0, where the listed reader reports Empty.
TEST(ValueReaders, ListedAndI15) {
    struct Case {
        const char* text;
        ReadStatus real;
        double rv;
    } reals[] = {
        {"3000", ReadStatus::Read, 3000.0}, {"  -5.5  trailing", ReadStatus::Read, -5.5},
        {"1d2", ReadStatus::Read, 100.0},   {"abc", ReadStatus::Failed, 0.0},
        {"NONE", ReadStatus::Failed, 0.0},  {"", ReadStatus::Empty, 0.0},
        {"   ", ReadStatus::Empty, 0.0},    {"2,7", ReadStatus::Read, 2.0},
    };
    for (const auto& c : reals) {
        double v = 0.0;
        EXPECT_EQ(read_listed_real(c.text, v), c.real) << c.text;
        EXPECT_DOUBLE_EQ(v, c.rv) << c.text;
    }
    // The start value 42 shows that a failed read leaves its argument alone; the loop above starts
    // from 0.0 and could not tell that from a value set to zero.
    int iv = 42;
    EXPECT_EQ(read_listed_int("1.5", iv), ReadStatus::Failed);
    EXPECT_EQ(iv, 42);
    EXPECT_EQ(read_listed_int(" -3 x", iv), ReadStatus::Read);
    EXPECT_EQ(iv, -3);

    struct I15 {
        const char* text;
        bool ok;
        int v;
    } i15[] = {
        {"3", true, 3},          {"   12   ", true, 12},   {"", true, 0},  {"      ", true, 0},
        {"1 2", true, 12},       {"spec.fits", false, 0}, {"1.5", false, 0},
        {"0267.51608.173", false, 0},
        // Only the first 15 columns count.
        {"               7", true, 0},
    };
    for (const auto& c : i15) {
        int v = -1;
        EXPECT_EQ(read_i15(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.v) << c.text;
        }
    }
    int big = -1;
    EXPECT_FALSE(read_i15("123456789012345678", big));   // 123456789012345 overflows
}

// The split falls after the last slash, and the directory keeps that slash. A name without one
// gets ./, and a slash in first place only does not make a directory: /spec.fits stays whole, with
// ./ as its directory.
TEST(PathForms, SplitAndOptionWord) {
    struct Case {
        const char* path;
        const char* file;
        const char* dir;
    } cases[] = {
        {"spec.fits", "spec.fits", "./"},
        {"data/spec.fits", "spec.fits", "data/"},
        {"/spec.fits", "/spec.fits", "./"},
        {"/a/b/spec.fits", "spec.fits", "/a/b/"},
        {"data/", "", "data/"},
    };
    for (const auto& c : cases) {
        PathSplit s = split_path(c.path);
        EXPECT_EQ(s.file, c.file) << c.path;
        EXPECT_EQ(s.dir, c.dir) << c.path;
    }
    EXPECT_EQ(with_slash("data"), "data/");
    EXPECT_EQ(with_slash("data/"), "data/");
    EXPECT_EQ(with_slash("data extra"), "data/");
    // In -u the next-to-last character is the dash itself; in -cosmo it is m. A lone dash has no
    // next-to-last character and is refused.
    EXPECT_TRUE(is_option_word("-u"));
    EXPECT_TRUE(is_option_word("-b"));
    EXPECT_FALSE(is_option_word("-cosmo"));   // judged by its next-to-last character only
    EXPECT_FALSE(is_option_word("x"));
    EXPECT_FALSE(is_option_word("-"));
    EXPECT_FALSE(is_option_word("out"));
}

// The forms take two words and sort out which is the file and which the directory. A second word
// that is NONE or another option, such as -i, counts as not given, and the first is then read as a
// path by itself.
TEST_F(CliDir, InputOutputAndPairedForms) {
    FormResult r = input_form("lib.txt", "base");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.file, "lib.txt");
    EXPECT_EQ(r.dir, "base/");
    r = input_form("base/", "lib.txt");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.file, "lib.txt");
    EXPECT_EQ(r.dir, "base/");
    r = input_form("base/lib.txt", "-i");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.file, "lib.txt");
    EXPECT_EQ(r.dir, "base/");
    EXPECT_FALSE(input_form("NONE", "NONE").ok);
    // An input must exist: base/ is there but none.txt is not. An output needs only its directory,
    // so run1 passes in ./ while nodir/run1 fails.
    EXPECT_FALSE(input_form("base/none.txt", "-i").ok);

    r = output_form("run1", "out");   // out/run1 does not exist: the path form
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.file, "run1");
    EXPECT_EQ(r.dir, "./");
    r = output_form("nodir/run1", "NONE");
    EXPECT_FALSE(r.ok);

    // Of two given names exactly one must be an existing directory; the other becomes the file, in
    // either order. With two directories or none the form cannot tell them apart and fails.
    r = paired_form("tab", "out");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.file, "tab");
    EXPECT_EQ(r.dir, "out/");
    r = paired_form("out", "tab");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.file, "tab");
    EXPECT_EQ(r.dir, "out/");
    EXPECT_FALSE(paired_form("out", "plots").ok);   // both directories
    EXPECT_FALSE(paired_form("a", "b").ok);         // neither
    EXPECT_FALSE(paired_form("NONE", "NONE").ok);
    EXPECT_FALSE(paired_form("-u", "2").ok);
    r = paired_form("x", "-u");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.dir, "./");
    r = paired_form("nodir/x", "NONE");
    EXPECT_FALSE(r.ok);

    // Here a directory alone is enough and leaves the file empty. data/spec.fits, which exists as
    // a file, is refused with file_given set, while out/run2, a new name in an existing directory,
    // passes.
    r = paired_output_form("out", "NONE");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.file, "");
    EXPECT_EQ(r.dir, "out/");
    r = paired_output_form("data/spec.fits", "NONE");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.file_given);
    r = paired_output_form("out/run2", "-b");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.file, "run2");
    EXPECT_EQ(r.dir, "out/");
}

// Accepted command lines: each adds its options to a valid single-spectrum run.
TEST_F(CliDir, AcceptedOptionsSetTheRunState) {
    // Each row's words follow this valid run. A repeated option is read again and the later value
    // counts: -d 12.5 -d 20 must leave 20.
    const std::vector<std::string> base = {"-i", "data/spec.fits", "-b", "base/lib.txt"};
    struct Case {
        std::vector<std::string> extra;
        std::function<void()> check;
    } cases[] = {
        {{}, [] {
             // The row without extra options fixes the defaults. Output, mask, plot and table
             // directories follow the spectrum's data/, the configuration files are expected in
             // ./, and the output name is the spectrum's name with .VESK added.
             EXPECT_EQ(mv.arq_gals, "spec.fits");
             EXPECT_EQ(mv.gals_dir, "data/");
             EXPECT_EQ(mv.basefile, "lib.txt");
             EXPECT_EQ(mv.base_dir, "base/");
             EXPECT_EQ(mv.mask_dir, "data/");
             EXPECT_EQ(mv.outs_dir, "data/");
             EXPECT_EQ(mv.plot_dir, "data/");
             EXPECT_EQ(mv.tabledir, "data/");
             EXPECT_EQ(mv.conf_dir, "./");
             EXPECT_EQ(mv.arq_conf, "VESK.config");
             EXPECT_EQ(mv.plot_con, "./");
             EXPECT_EQ(mv.arq_plot, "PLOT.config");
             EXPECT_EQ(mv.arq_outs, "spec.fits.VESK");
             EXPECT_EQ(mv.n_models, 1);
             EXPECT_EQ(mv.fverbose, -999);
             EXPECT_EQ(mv.r_lawopt, "CCJ");
             EXPECT_DOUBLE_EQ(mv.olsynini, 3000.0);
             EXPECT_DOUBLE_EQ(mv.olsynfin, 9500.0);
             EXPECT_DOUBLE_EQ(mv.olsyndel, 1.0);
             EXPECT_DOUBLE_EQ(mv.vel_zmin, -400.0);
             EXPECT_DOUBLE_EQ(mv.delta__v, 10.0);
             // -999 is what these two fields hold without a usable value: -d -5 and -r -3 below
             // are accepted but leave it in place.
             EXPECT_DOUBLE_EQ(mv.l_dismpc, -999.0);
             EXPECT_DOUBLE_EQ(mv.resolved, -999.0);
             EXPECT_EQ(mv.isliston, 0);
             EXPECT_EQ(mv.isgridon, 0);
         }},
        {{"-d", "-5"}, [] { EXPECT_DOUBLE_EQ(mv.l_dismpc, -999.0); }},
        {{"-d", "12.5", "-d", "20"}, [] { EXPECT_DOUBLE_EQ(mv.l_dismpc, 20.0); }},
        {{"-e", "CALR"}, [] {
             // The two fields part here: r_lawopt gets CAL, ralawopt the whole word. The short
             // name is not always the first three letters, since CCMR in the next row gives CCJ.
             EXPECT_EQ(mv.r_lawopt, "CAL");
             EXPECT_EQ(mv.ralawopt, "CALR");
         }},
        {{"-e", "CCMR"}, [] { EXPECT_EQ(mv.r_lawopt, "CCJ"); }},
        {{"-g", "0.7"}, [] { EXPECT_EQ(mv.condicao, 0); }},
        {{"-g", "5"}, [] { EXPECT_EQ(mv.condicao, 1); }},
        {{"-g", "-2"}, [] { EXPECT_EQ(mv.condicao, 1); }},
        {{"-r", "-3"}, [] { EXPECT_DOUBLE_EQ(mv.resolved, -999.0); }},
        {{"-r", "2.5"}, [] { EXPECT_DOUBLE_EQ(mv.resolved, 2.5); }},
        {{"-s", "3000", "9500", "0"}, [] { EXPECT_DOUBLE_EQ(mv.olsyndel, 0.0); }},
        {{"-s", "100", "9000", "50"}, [] {
             // All three values differ from the defaults 3000, 9500 and 1, so one that was not
             // stored would show.
             EXPECT_DOUBLE_EQ(mv.olsynini, 100.0);
             EXPECT_DOUBLE_EQ(mv.olsynfin, 9000.0);
             EXPECT_DOUBLE_EQ(mv.olsyndel, 50.0);
         }},
        {{"-u", "2e-17"}, [] { EXPECT_DOUBLE_EQ(mv.fluxunit, 2e-17); }},
        {{"-v", "12"}, [] { EXPECT_EQ(mv.fverbose, 12); }},
        {{"-z", "-300", "300", "5"}, [] {
             EXPECT_DOUBLE_EQ(mv.vel_zmin, -300.0);
             EXPECT_DOUBLE_EQ(mv.vel_zmax, 300.0);
             EXPECT_DOUBLE_EQ(mv.delta__v, 5.0);
         }},
        {{"-cosmo", "7"}, [] { EXPECT_EQ(mv.cosmo_on, 0); }},
        {{"-cosmo", "2"}, [] { EXPECT_EQ(mv.cosmo_on, 2); }},
        {{"-delay", "1", "2", "3"}, [] {
             EXPECT_EQ(mv.delay_on, 1);
             EXPECT_EQ(mv.day, 1);
             EXPECT_EQ(mv.hour, 2);
             EXPECT_EQ(mv.minute, 3);
         }},
        {{"-mode", "3"}, [] { EXPECT_EQ(mv.run_mode, 3); }},
        // "-u" is a value of -t and an option of its own.
        {{"-t", "x", "-u", "2"}, [] {
             // The second word is an option, so x is taken alone and goes to ./ instead of the
             // default data/. The pair -u 2 must still be read afterwards, which fluxunit = 2
             // proves.
             EXPECT_EQ(mv.arqtable, "x");
             EXPECT_EQ(mv.tabledir, "./");
             EXPECT_EQ(mv.arqtsuff, "x");
             EXPECT_DOUBLE_EQ(mv.fluxunit, 2.0);
         }},
        {{"-t", "out", "tab"}, [] {
             EXPECT_EQ(mv.tabledir, "out/");
             EXPECT_EQ(mv.arqtable, "tab");
         }},
        {{"-o", "run1", "out"}, [] {
             // out/run1 does not exist, so run1 is read as a path of its own in ./ and the word
             // out is not used. The plot and table directories follow the output directory.
             EXPECT_EQ(mv.outs_dir, "./");
             EXPECT_EQ(mv.arq_suff, "run1");
             EXPECT_EQ(mv.arq_outs, "run1");
             EXPECT_EQ(mv.plot_dir, "./");
             EXPECT_EQ(mv.tabledir, "./");
         }},
        {{"-o", "out/"}, [] {
             // out/ is an existing directory, so it moves the outputs and leaves the file name at
             // its default. Plots and tables move with it; the mask directory stays with the
             // spectrum.
             EXPECT_EQ(mv.outs_dir, "out/");
             EXPECT_EQ(mv.plot_dir, "out/");
             EXPECT_EQ(mv.tabledir, "out/");
             EXPECT_EQ(mv.mask_dir, "data/");
             EXPECT_EQ(mv.arq_outs, "spec.fits.VESK");
         }},
        {{"-oooo", "out"}, [] {
             EXPECT_EQ(mv.outs_dir, "out/");
             EXPECT_EQ(mv.arq_suff, "");
             EXPECT_EQ(mv.arq_outs, "spec.fits.VESK");
         }},
        {{"-p", "plots/pic"}, [] {
             EXPECT_EQ(mv.plot_dir, "plots/");
             EXPECT_EQ(mv.arq_peps, "pic");
             EXPECT_EQ(mv.arqpsuff, "pic");
         }},
        {{"-mdir", "masks/m.txt"}, [] {
             EXPECT_EQ(mv.arq_mask, "m.txt");
             EXPECT_EQ(mv.mask_dir, "masks/");
         }},
        {{"-c", "VESK.config", "cfg", "-pdir", "cfg", "PLOT.config"}, [] {
             // The two options give file and directory in opposite orders, so both orders are
             // covered.
             EXPECT_EQ(mv.arq_conf, "VESK.config");
             EXPECT_EQ(mv.conf_dir, "cfg/");
             EXPECT_EQ(mv.arq_plot, "PLOT.config");
             EXPECT_EQ(mv.plot_con, "cfg/");
         }},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string label;
        for (const auto& a : c.extra) label += a + " ";
        SCOPED_TRACE(label);
        clitest::Outcome o = parse(args);
        ASSERT_FALSE(o.ended) << o.out;
        c.check();
        // Up to level 7 the echo is all that may be printed. The -v 12 row is left out here; rows
        // without -v pass the condition with -999.
        if (mv.fverbose <= 7) {
            EXPECT_EQ(o.out, "\n    Command line: \n");
        }
    }
}

// Rejected options: the word and echo handed to the help texts, and whether
// a blank line ends the pending "Command line: " first.
TEST_F(CliDir, RejectedOptionsEndTheRunWithTheirTexts) {
    const std::vector<std::string> base = {"-i", "data/spec.fits", "-b", "base/lib.txt"};
    // A value not given is echoed as NONE, as in -s 3000 9500 NONE. Options such as -b and -p echo
    // the path alone, and -oooo is reported under the word -o.
    struct Case {
        std::vector<std::string> extra;
        const char* word;
        const char* echo;
        bool blank;
    } cases[] = {
        {{"-d", "abc"}, "-d", "-d abc", true},
        {{"-e", "calr"}, "-e", "-e calr", true},
        {{"-g", "x"}, "-g", "-g x", true},
        {{"-b", "nothere"}, "-b", "nothere", true},
        {{"-c", "nothere"}, "-c", "nothere", false},
        {{"-o", "nodir/x"}, "-o", "nodir/x", true},
        {{"-oooo", "data/spec.fits"}, "-o", "-o data/spec.fits NONE ----- can not be used with a file", false},
        {{"-oooo", "a", "b"}, "-o", "-o a b", false},
        {{"-p", "nodir/x"}, "-p", "nodir/x", true},
        {{"-r", "x"}, "-r", "-r x", true},
        {{"-s", "3000", "9500", "1d0"}, "-s", "-s 3000 9500 1d0", true},
        {{"-s", "3000", "9500", "4000"}, "-s", "-s 3000 9500 4000", true},
        {{"-s", "4000", "3000", "1"}, "-s", "-s 4000 3000 1", true},
        {{"-s", "-1", "9500", "1"}, "-s", "-s -1 9500 1", true},
        {{"-s", "3000", "9500", "-1"}, "-s", "-s 3000 9500 -1", true},
        {{"-s", "3000", "9500"}, "-s", "-s 3000 9500 NONE", true},
        {{"-t"}, "-t", "-t NONE NONE", false},
        {{"-t", "a", "b"}, "-t", "-t a b", false},
        {{"-u", "0"}, "-u", "-u 0", true},
        {{"-u", "-1"}, "-u", "-u -1", true},
        {{"-u", "x"}, "-u", "-u x", true},
        {{"-v", "x"}, "-v", "-v x", true},
        {{"-v", "1.5"}, "-v", "-v 1.5", true},
        {{"-z", "-400", "400", "400"}, "-z", "-z -400 400 400", false},
        {{"-z", "yes", "-400", "400"}, "-z", "-z yes -400 400", false},
        {{"-z", "400", "-400", "10"}, "-z", "-z 400 -400 10", false},
        {{"-z", "-400", "400", "0"}, "-z", "-z -400 400 0", false},
        {{"-z", "-400", "400", "-5"}, "-z", "-z -400 400 -5", false},
        {{"-cosmo", "x"}, "-cosmo", "-cosmo x", false},
        {{"-delay", "0", "0", "-1"}, "-delay", "-delay 0 0 -1", false},
        {{"-delay", "1", "2"}, "-delay", "-delay 1 2 NONE", false},
        {{"-mdir", "nothere"}, "-mdir", "nothere", false},
        {{"-mode", "x"}, "-mode", "", false},
        {{"-pdir", "nothere"}, "-pdir", "nothere", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string label;
        for (const auto& a : c.extra) label += a + " ";
        SCOPED_TRACE(label);
        clitest::Outcome o = parse(args);
        ASSERT_TRUE(o.ended);
        EXPECT_NE(o.status, kExitOk);
        EXPECT_EQ(mv.arq_aux1, c.word);
        EXPECT_EQ(mv.arq_lixo, c.echo);
        const std::string pending = "\n    Command line: ";
        // Must stop the test on failure: with output shorter than pending, the substr on the next
        // line would throw std::out_of_range.
        ASSERT_EQ(o.out.substr(0, pending.size()), pending);
        const std::string rest = o.out.substr(pending.size());
        if (std::string(c.word) == "-mode") {
            EXPECT_EQ(rest, "\n");   // no text, but the pending line is ended
        } else if (c.blank) {
            // The first line break closes the open echo line and the text starts on a new one: 1 +
            // 4 blanks + 13 letters and signs + 1 blank = 19 characters. In the other branch the
            // text follows on the open line at once, with no break.
            EXPECT_EQ(rest.substr(0, 19), "\n    Command line: ");
        } else {
            EXPECT_EQ(rest.substr(0, 17), "    Command line:");
        }
    }
}

// Paths the later steps could not use as given: one with a blank (names
// are cut at their first blank, so logs and placeholders would land beside
// another file) and one cut at 300 characters (another file's name). Both
// are refused under the option's own text, with a line that says why.
TEST_F(CliDir, PathsWithABlankOrTooLongAreRefusedSayingWhy) {
    // The spectrum and the list under my data really exist, so the rows that name them are refused
    // for the blank and not for a missing file.
    std::filesystem::create_directories("my data");
    std::filesystem::create_directories("out dir");
    testkit::spit("my data/spec.fits", "x\n");
    testkit::spit("my data/list.txt", "1\nspec.fits\n");
    const std::string blank = "                  a path must not hold a blank: names are cut at their first blank\n";
    const std::string long_ = "                  a path may hold at most 300 characters\n";
    // This path has 5 + 310 + 5 = 320 characters; the -c row uses 301, the first length over the
    // limit.
    const std::string deep = "data/" + std::string(310, 'x') + ".fits";
    const std::vector<std::string> b = {"-b", "base/lib.txt"};
    // The member why refers to blank or long_ without copying them, so both must be declared
    // before cases and outlive it.
    struct Case {
        std::vector<std::string> args;
        const char* word;
        const std::string& why;
    } cases[] = {
        {{"-i", "my data/spec.fits", "-b", "base/lib.txt"}, "-i", blank},
        {{"-i", "spec.fits", "my data", "-b", "base/lib.txt"}, "-i", blank},
        {{"-l", "my data/list.txt", "-b", "base/lib.txt"}, "-l", blank},
        {{"-i", "data/spec.fits", "-b", "base/lib.txt", "-o", "out dir/run1"}, "-o", blank},
        {{"-i", "data/spec.fits", "-b", "base/lib.txt", "-t", "my table"}, "-t", blank},
        {{"-i", deep, "-b", "base/lib.txt"}, "-i", long_},
        {{"-i", "data/spec.fits", "-b", "base/lib.txt", "-c", std::string(301, 'c')}, "-c", long_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1].substr(0, 40));
        clitest::Outcome o = parse(c.args);
        ASSERT_TRUE(o.ended);
        EXPECT_NE(o.status, kExitOk);
        EXPECT_EQ(mv.arq_aux1, c.word);
        EXPECT_NE(o.out.find("Command line: Incorrect path for " + std::string(c.word) + "\n"), std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find(c.why + "\n    * Please type: -help for help\n"), std::string::npos) << o.out;
    }
    // The same names without the blank are taken.
    EXPECT_FALSE(parse({"-i", "data/spec.fits", "-b", "base/lib.txt", "-o", "out/run1"}).ended);
}

// One of -i and -l must be given, and -b as well. The third row lacks all three and expects two
// texts, so the checks go on after the first error. A nullptr means that no second text is looked
// for, not that there must be none.
TEST_F(CliDir, PresenceAndCompletionChecks) {
    struct Case {
        std::vector<std::string> args;
        const char* first_error;   // first error line printed
        const char* second_error;  // a second text, or nullptr
    } cases[] = {
        {{"-i", "data/spec.fits", "-l", "data/spec.fits", "-b", "base/lib.txt"},
         "Command line: Incorrect path. Use either -i or -l option", nullptr},
        {{"-b", "base/lib.txt", "-d", "5"}, "Command line: Incorrect path. Use either -i or -l option", nullptr},
        {{"-d", "5", "-r", "2"}, "Command line: Incorrect path. Use either -i or -l option",
         "Command line: Incorrect path for -b"},
        {{"-i", "data/spec.fits", "-d", "5"}, "Command line: Incorrect path for -b", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        clitest::Outcome o = parse(c.args);
        ASSERT_TRUE(o.ended);
        EXPECT_NE(o.status, kExitOk);
        if (c.first_error) {
            EXPECT_NE(o.out.find(c.first_error), std::string::npos) << o.out;
        }
        if (c.second_error) {
            EXPECT_NE(o.out.find(c.second_error), std::string::npos) << o.out;
        }
    }
    // -i and -l without -b pass the presence check; the completion check
    // then asks for -b, with the echo NONE.
    testkit::spit("data/list.txt", "1\nspec.fits\n");
    clitest::Outcome o = parse({"-i", "data/spec.fits", "-l", "data/list.txt"});
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(mv.arq_lixo, "NONE");
    EXPECT_EQ(o.out.find("Use either"), std::string::npos);
    EXPECT_NE(o.out.find("    Command line: Incorrect path for -b\n"), std::string::npos);
    EXPECT_NE(o.out.find("\n                  -b NONE\n"), std::string::npos);
}

TEST_F(CliDir, VerboseEchoFromLevelEight) {
    // Level 8 prints the block and level 7 below prints none of it. The text is compared in full,
    // so an added, moved or reworded line fails the test. The value 2.5 shows the exponent form
    // with a mantissa below one, 0.25000E+01.
    clitest::Outcome o = parse({"-i", "data/spec.fits", "-b", "base/lib.txt", "-v", "8", "-u", "2.5"});
    ASSERT_FALSE(o.ended);
    EXPECT_EQ(o.out,
              "\n    Command line: \n"
              "\n"
              "    [shellscript]\n"
              "    ... arq_gals: spec.fits\n"
              "    ... arq_outs: spec.fits.VESK\n"
              "    ... gals_dir: data/\n"
              "    ... outs_dir: data/\n"
              "    ... base_dir: base/\n"
              "    ... mask_dir: data/\n"
              "    ... plot_dir: data/\n"
              "    ... seed_org: -12345\n"
              "    ... llow_S_N: 5000.00000\n"
              "    ... lupp_S_N: 5100.00000\n"
              "    ... Olsynini: 3000.00000\n"
              "    ... Olsynfin: 9500.00000\n"
              "    ... Olsyndel: 1.00000\n"
              "    ... FluxUnit: 0.25000E+01\n"
              "    ... Inputype: 1\n"
              "    ... LinLogOn: 1\n"
              "    ... RsORFWHM: 1\n"
              "    [shellscript]\n");
    o = parse({"-i", "data/spec.fits", "-b", "base/lib.txt", "-v", "7"});
    EXPECT_EQ(o.out, "\n    Command line: \n");
}

TEST_F(CliDir, NoArgumentAndSingleWords) {
    clitest::Outcome o = parse({});
    ASSERT_TRUE(o.ended);
    EXPECT_NE(o.status, kExitOk);
    const std::string head = "\n    Command line: 0\n    Command line: Not found -> RunTime Error\n";
    EXPECT_EQ(o.out.substr(0, head.size()), head);

    o = parse({"HELP"});
    ASSERT_TRUE(o.ended);
    // Asking for help is no error, unlike the other single words tried here. The 24 characters
    // compared next are the whole echo line; the help text after it is left open.
    EXPECT_EQ(o.status, kExitOk);
    EXPECT_EQ(o.out.substr(0, 24), "\n    Command line: HELP\n");

    // A word that names an existing file is still only a word.
    o = parse({"data/spec.fits"});
    ASSERT_TRUE(o.ended);
    EXPECT_NE(o.status, kExitOk);
    EXPECT_NE(o.out.find("Wrong command line -> RunTime Error"), std::string::npos);

    // This word ends the run with an error status too, but nothing is printed beyond the echo, so
    // the status is the only sign of the failure.
    o = parse({"-il"});
    ASSERT_TRUE(o.ended);
    EXPECT_NE(o.status, kExitOk);
    EXPECT_EQ(o.out, "\n    Command line: -il\n");
}

}  // namespace
}  // namespace vesk
