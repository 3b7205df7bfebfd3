// The mask file: count and intervals, the path, the failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config_helpers.h"
#include "input/mask_file.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;

// Holds the arguments of one Read_MASpec call, with starting values that a correct read must
// replace: the arrays hold 1.0, not the -999 of an unused slot, and num_mask is 7, a count that
// none of the files announces.
struct MaskRead {
    Vec1<double> low = Vec1<double>(20, 1.0), upp = Vec1<double>(20, 1.0), wei = Vec1<double>(20, 1.0);
    int num_mask = 7;
    std::string dir = "./";
    std::string arq = "mask.txt";
    int iskeepon = 1;
    int verbose = 0;
    std::string out;

    // The call changes num_mask, arq and iskeepon in place, so a further read takes a fresh
    // MaskRead: after a failure arq is "NONE" and no longer names the file. Names are relative, so
    // the TempDir must exist first.
    void read() {
        testing::internal::CaptureStdout();
        Read_MASpec(low, upp, wei, num_mask, dir, arq, "run.LOG", iskeepon, verbose);
        out = testing::internal::GetCapturedStdout();
    }
};

TEST(MaskFile, GoodFile) {
    testkit::TempDir tmp;
    // Blanks or commas between values; what follows the third value is ignored.
    spit("mask.txt", "3   intervals follow\n 6550.0  6575.5  1.0\n4855,4870,0.5, extra words\n  5570 5585 2 9\n");
    MaskRead m;
    m.read();
    EXPECT_EQ(m.out, "");
    EXPECT_EQ(m.iskeepon, 1);
    EXPECT_EQ(m.arq, "mask.txt");
    EXPECT_EQ(m.num_mask, 3);
    // Slots past the count hold -999 after a read, so the expected vectors start from that. vec()
    // counts from 0 and the call operator from 1: low[0] here is m.low(1).
    std::vector<double> low(20, -999.0), upp(20, -999.0), wei(20, -999.0);
    low[0] = 6550.0, upp[0] = 6575.5, wei[0] = 1.0;
    low[1] = 4855.0, upp[1] = 4870.0, wei[1] = 0.5;
    low[2] = 5570.0, upp[2] = 5585.0, wei[2] = 2.0;
    EXPECT_EQ(m.low.vec(), low);
    EXPECT_EQ(m.upp.vec(), upp);
    EXPECT_EQ(m.wei.vec(), wei);
    EXPECT_FALSE(platform::exists("run.LOG"));
}

TEST(MaskFile, CountOfZeroOrLessReadsNoInterval) {
    for (const std::string count : {"0", "-2"}) {
        testkit::TempDir tmp;
        spit("mask.txt", count + "\n6550 6575 1\n");
        MaskRead m;
        m.read();
        EXPECT_EQ(m.iskeepon, 1) << count;
        // The count comes back as read, even when negative. A loop from 1 to num_mask then runs
        // zero times, and the 6550 of the second line stays out of the arrays.
        EXPECT_EQ(m.num_mask, std::stoi(count)) << count;
        EXPECT_EQ(m.low.vec(), std::vector<double>(20, -999.0)) << count;
        EXPECT_EQ(m.wei.vec(), std::vector<double>(20, -999.0)) << count;
    }
}

TEST(MaskFile, BadFilesAreRejected) {
    cfgtest::PinnedClock clock;
    const std::string kError = "[Read_MASpec] Mask File contains ERROR";
    // Each failure names the line it stopped at, so that the user finds it.
    struct Case {
        std::string what, text;
        std::vector<std::string> message;
        // Expected count after the failure: 0 when the count itself was refused, the announced
        // count when a later interval was at fault.
        int num_mask;
        std::function<void(const MaskRead&)> check = nullptr;
    } cases[] = {
        {"an empty file", "", {kError, "[Read_MASpec] Line_num: 1: end of file"}, 0},
        {"a count that is not an integer", "2.5\n1 2 3\n4 5 6\n", {kError, "[Read_MASpec] Line_num: 1: 2.5"}, 0},
        {"a comment line first", "# my mask\n1\n1 2 3\n", {kError, "[Read_MASpec] Line_num: 1: # my mask"}, 0},
        {"fewer intervals than announced", "2\n6550 6575 1\n", {kError, "[Read_MASpec] Line_num: 3: end of file"}, 2,
         [](const MaskRead& m) {
             // An interval read before the failure stays in the arrays, so iskeepon, not their
             // content, tells a failed read from a good one.
             EXPECT_EQ(m.low(1), 6550.0);
             EXPECT_EQ(m.low(2), -999.0);
         }},
        {"a word in an interval", "2\n6550 6575 1\n4855 upper 1\n",
         {kError, "[Read_MASpec] Line_num: 3: 4855 upper 1"}, 2,
         [](const MaskRead& m) {
             EXPECT_EQ(m.low(2), 4855.0);  // read before the word
             // Values are stored one at a time: 4855 went in, then the word stopped the line
             // before upp(2) was set.
             EXPECT_EQ(m.upp(2), -999.0);
         }},
        {"an interval line with two values", "1\n6550 6575\n", {kError, "[Read_MASpec] Line_num: 2: 6550 6575"}, 1},
        {"more intervals than the arrays hold", "21\n" + std::string(21 * 12, ' '),
         {"[Read_MASpec] too many mask intervals@", "[Read_MASpec] Num_mask: 21 (at most 20)"}, 0,
         [](const MaskRead& m) { EXPECT_EQ(m.low.vec(), std::vector<double>(20, -999.0)); }},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps its run.LOG to one block, since the blocks of
        // several reads in one directory add up.
        testkit::TempDir tmp;
        spit("mask.txt", c.text);
        MaskRead m;
        m.read();
        std::string out = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
        for (const auto& l : c.message) out += "    " + l + "\n";
        EXPECT_EQ(m.out, out) << c.what;
        EXPECT_EQ(slurp("run.LOG"), cfgtest::log_block(c.message)) << c.what;
        EXPECT_EQ(m.arq, "NONE") << c.what;
        EXPECT_EQ(m.iskeepon, 0) << c.what;
        EXPECT_EQ(m.num_mask, c.num_mask) << c.what;
        // Holds for the announced 21 too, which comes back as 0, so a loop over num_mask stays
        // inside the 20 slots.
        EXPECT_LE(m.num_mask, m.low.size()) << c.what;
        if (c.check) c.check(m);
    }
}

TEST(MaskFile, MissingOrUnreadableFile) {
    cfgtest::PinnedClock clock;
    testkit::TempDir tmp;
    MaskRead m;
    m.read();
    EXPECT_EQ(m.out, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_MASpec] arq_mask> does not exist\n");
    EXPECT_EQ(m.arq, "NONE");
    EXPECT_EQ(m.iskeepon, 0);
    EXPECT_EQ(m.num_mask, 0);

    // A directory passes the test for existence but cannot be read as a text file, which leads to
    // the second failure message.
    std::filesystem::create_directory("masks.d");
    MaskRead d;
    d.arq = "masks.d";
    d.read();
    EXPECT_EQ(d.out, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_MASpec] mask-file not readable @\n");
    EXPECT_EQ(d.arq, "NONE");
    EXPECT_EQ(slurp("run.LOG"), cfgtest::log_block({"[Read_MASpec] arq_mask> does not exist"}) +
                                    cfgtest::log_block({"[Read_MASpec] mask-file not readable @"}));
}

// The directory up to its first blank, then the name, with no separator added.
TEST(MaskFile, PathIsDirectoryThenName) {
    testkit::TempDir tmp;
    std::filesystem::create_directory("masks");
    // The two files differ in their first value, so low(1) tells which path was opened: 1.0 for
    // masks/m.txt, 4.0 for masksm.txt, which is what "masks" and "m.txt" give when joined.
    spit("masks/m.txt", "1\n1 2 3\n");
    spit("masksm.txt", "1\n4 5 6\n");
    const std::tuple<std::string, std::string, double> cases[] = {
        {"masks/   ", "m.txt", 1.0},
        {"masks/ other words", "m.txt", 1.0},
        {"masks", "m.txt", 4.0},
    };
    for (const auto& [dir, name, expect] : cases) {
        MaskRead m;
        m.dir = dir;
        m.arq = name;
        m.read();
        EXPECT_EQ(m.iskeepon, 1) << dir;
        EXPECT_EQ(m.low(1), expect) << dir;
    }
}

TEST(MaskFile, Echo) {
    testkit::TempDir tmp;
    spit("mask.txt", "2\n6550 6575.25 1\n4855 4870 0.5\n");
    MaskRead m;
    m.verbose = 1;
    m.read();
    const std::string deco = "    ♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬ ♭♮♩♪♫ VESK ♯♬\n";
    // The path is dir and arq joined, numbers have four decimals (6575.25 gives 6575.2500), and
    // the rows stop at num_mask, so the 18 unused slots are not printed.
    EXPECT_EQ(m.out, "\n"
                     "    [Read_MASpec]\n"
                     "    ... arq_masks: ./mask.txt\n"
                     "    ... Num_mask: 2\n" +
                         deco +
                         "            λ low          λ upp          mask_wei\n"
                         "          6550.0000      6575.2500         1.0000\n"
                         "          4855.0000      4870.0000         0.5000\n" +
                         deco + "    [Read_MASpec]\n");
}

}  // namespace
}  // namespace vesk
