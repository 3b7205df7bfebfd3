/*
 * Checks helpers that edit strings, handle small files, format numbers as powers of ten and draw a
 * progress line. The file tests work on real files in a temporary directory of their own, written
 * and read back as raw bytes. Several helpers change their arguments, so the loops pass copies of
 * the table entries. Echoed text is captured from stdout and compared in full, blanks and line
 * ends included.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/platform.h"
#include "numeric/text_files.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Owns a new directory for the length of one test and deletes it with all its contents at the end
// of the scope, even when an assertion returns early.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string tmpl = (fs::temp_directory_path() / "vesk_textfiles_XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    // An empty name gives the directory itself with a trailing separator, which some tests use on
    // purpose.
    std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

private:
    std::string path_;
};

void write(const std::string& path, const std::string& bytes) {
    // The stream is a temporary: it is closed, and its bytes are written out, before the function
    // returns. Opening truncates, so a shorter text leaves nothing of a longer one behind. Binary
    // mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const std::string& path) {
    std::string s;
    // A failed read is recorded but does not stop the test; the caller then compares whatever s
    // holds.
    EXPECT_TRUE(platform::read_file(path, s));
    return s;
}

TEST(Strip, RemovesEveryCharacterOfTheSet) {
    struct Case { std::string text, set, want; };
    const Case cases[] = {
        {"a b  c d", " ", "abcd"},                                  // blanks only: packed to the left
        {"2024/3/7 -- 9:5:3:42", "-/: ", "20243795342"},            // date stamp to its digits
        {"'file name'", "' ", "filename"},
        {"abc", "xyz", "abc"},                                      // nothing of the set: unchanged
        {"", "ab", ""},
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        strip(t, c.set);
        EXPECT_EQ(t, c.want) << c.text << " / " << c.set;
    }
}

TEST(Substitute, ReplacesPositionByPositionAndChains) {
    struct Case { std::string text, search, repl, want; };
    // The pairs are applied one after another to the whole text. "abcx" becomes "bbcx" through a
    // to b, then "cccx" through b to c. In the last case the search set is padded to "a ", so a
    // becomes x and the blank becomes y.
    const Case cases[] = {
        {"abcx", "ab", "bc", "cccx"},                 // a -> b -> c, b -> c, rest unchanged
        {"2024/3/7 -- 9:5", "/-:", "   ", "2024 3 7    9 5"},
        {"2024/3/7", "/", "", "2024 3 7"},            // a short replacement set is blank-padded
        {"a b", "a", "xy", "xyb"},                    // a blank meets the padded search set
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        substitute(t, c.search, c.repl);
        EXPECT_EQ(t, c.want) << c.text;
    }
}

TEST(VerDirArc, FilesAndDirectoriesExist) {
    TempDir d;
    write(d.file("f"), "x");
    EXPECT_TRUE(Ver_Dir_Arc(d.file("f")));
    EXPECT_TRUE(Ver_Dir_Arc(d.file("f") + "   "));  // trailing blanks of a name do not count
    EXPECT_TRUE(Ver_Dir_Arc(d.file("")));
    EXPECT_FALSE(Ver_Dir_Arc(d.file("absent")));

    testing::internal::CaptureStdout();
    // The expected echo has the name without its blanks on either side.
    Ver_Dir_Arc("  " + d.file("absent") + "  ", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    [Ver_Dir_Arc]\n    ... filename: " + d.file("absent") +
                  "\n    ... filexist:  F\n    [Ver_Dir_Arc]\n");
}

TEST(RemoveFile, DeletesOnlyWhatExists) {
    TempDir d;
    write(d.file("f"), "x");
    testing::internal::CaptureStdout();
    // The echoed T is the state found before the deletion. The second call below finds the file
    // gone and prints F.
    Remove_File(d.file("f"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [Remove_File]\n    ... filename: " + d.file("f") + "\n    ... filexist:  T\n    [Remove_File]\n");
    EXPECT_FALSE(platform::exists(d.file("f")));

    testing::internal::CaptureStdout();
    Remove_File(d.file("f"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [Remove_File]\n    ... filename: " + d.file("f") + "\n    ... filexist:  F\n    [Remove_File]\n");

    fs::create_directory(d.file("dir"));
    Remove_File(d.file("dir"));  // not a file: left alone, no failure
    EXPECT_TRUE(fs::is_directory(d.file("dir")));
}

TEST(CompareFile, EqualOnlyForTheSameBytes) {
    struct Case { std::string a, b; bool equal; };
    // The last case gives its length explicitly. Built from a plain literal, both strings would
    // end at the zero byte and compare equal.
    const Case cases[] = {
        {"abc\n", "abc\n", true},
        {"abc\n", "abd\n", false},        // differ in the last byte
        {"abc", "abcd", false},           // one byte more at the end
        {"abcd", "abc", false},           // and the other way round
        {"", "", true},
        {"", "x", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    TempDir d;
    for (const auto& c : cases) {
        // Both files are rewritten for each case, so no case depends on the one before it.
        write(d.file("a"), c.a);
        write(d.file("b"), c.b);
        EXPECT_EQ(CompareFile(d.file("a"), d.file("b"), 0), c.equal) << c.a << " | " << c.b;
    }
    write(d.file("a"), "x");
    EXPECT_FALSE(CompareFile(d.file("a"), d.file("missing"), 0));
}

TEST(CompareFile, Echo) {
    TempDir d;
    write(d.file("a"), "abc");
    write(d.file("b"), "abc");
    testing::internal::CaptureStdout();
    CompareFile(d.file("a"), d.file("b"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [CompareFile]\n    ... Passed\n    ... equality :T\n    [CompareFile]\n");
    write(d.file("b"), "abx");
    testing::internal::CaptureStdout();
    CompareFile(d.file("a"), d.file("b"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [CompareFile]\n    ... Not passed\n    ... equality :F\n    [CompareFile]\n"
              "    ... Passed\n    ... equality :F\n    [CompareFile]\n");
}

TEST(CopyToFiles, CopiesEveryByteAndReplacesTheTarget) {
    TempDir d;
    // The explicit length 12 keeps the zero byte and what follows it. The bytes 0xff and "\r\n"
    // would show a copy that treats its input as text.
    const std::string bytes = std::string("line\n\0\xff\r\nend", 12);
    write(d.file("src"), bytes);
    // Longer than the source, so a copy that overwrites without truncating would leave a tail.
    write(d.file("dst"), "an older and much longer target file");
    CopyToFiles(d.file("src"), d.file("dst"), 0);
    EXPECT_EQ(read(d.file("dst")), bytes);
    EXPECT_TRUE(CompareFile(d.file("src"), d.file("dst"), 0));

    write(d.file("empty"), "");
    CopyToFiles(d.file("empty"), d.file("dst"), 0);
    EXPECT_EQ(read(d.file("dst")), "");

    // An unreadable source leaves the target as it was; no temporary file stays.
    write(d.file("dst"), "kept");
    CopyToFiles(d.file("missing"), d.file("dst"), 0);
    EXPECT_EQ(read(d.file("dst")), "kept");
    int entries = 0;
    // Counting the directory entries would reveal a leftover temporary file under any name, or a
    // "missing" created by mistake.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(d.file("")))) ++entries;
    EXPECT_EQ(entries, 3);  // src, dst, empty

    testing::internal::CaptureStdout();
    write(d.file("src"), "ab");
    // At verbosity 1 the content is echoed too, one character to a line.
    CopyToFiles(d.file("src"), d.file("dst"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CopyToFiles]\na\nb\n    [CopyToFiles]\n");
}

TEST(Convert2P10, Labels) {
    // digits is passed by reference: a count outside the allowed range comes back as 5, so the
    // caller sees what was used.
    struct Case { double v; int digits; std::string want; int digits_after; };
    const Case cases[] = {
        {1234.5678, 5, "1.2346x10\\u3\\d", 5},
        {-1234.5678, 5, "-1.2346x10\\u3\\d", 5},
        {10.0, 5, "1.0000x10\\u1\\d", 5},
        {5.0, 5, "5.0000", 5},
        {0.5, 5, "0.50000", 5},
        {-0.5, 5, "-0.50000", 5},
        {0.012345, 5, "1.2345x10\\u-2\\d", 5},
        {0.0, 5, "0.00000", 5},
        {1234.5, 1, "1.x10\\u3\\d", 1},         // the point stays, no digits follow it
        {1234.5678, 0, "1.2346x10\\u3\\d", 5},  // digits outside 1..24 become 5
        {1234.5678, 25, "1.2346x10\\u3\\d", 5},
        {1e120, 5, "0.10000+121", 5},           // three-digit exponent: as written
        {0.999999, 5, "1.0000", 5},             // rounds up into the next decade
        {-0.999999, 5, "-1.0000", 5},
        {1.5e-12, 3, "1.50x10\\u-12\\d", 3},
    };
    for (const auto& c : cases) {
        int digits = c.digits;
        EXPECT_EQ(Convert2P10(c.v, digits, 0), c.want) << c.v;
        EXPECT_EQ(digits, c.digits_after) << c.v;
    }
}

TEST(Convert2P10, Echo) {
    int digits = 5;
    testing::internal::CaptureStdout();
    // The line for a has its mantissa below 1 and exponent 4. Moving the first digit before the
    // point lowers the exponent to 3 in b.
    Convert2P10(-1234.5678, digits, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    [Convert2P10]\n    ... a: -0.12346E+04\n    ... b: -1.2346x10\\u3\\d\n    ... p: 5\n"
              "    [Convert2P10]\n");
}

TEST(ProgressBar, DrawsStarsAndPercentage) {
    struct Case { int total, current; double step; std::string want; double step_after; };
    // The number of stars is the percentage divided by the step, rounded down: 50 / 1.92 gives 26,
    // and 25 / 2 gives 12. The percentage is not capped, only the bar, so 5 of 1 prints 500.00
    // behind 100 stars. The closing "\r" lets the next call draw over the same line.
    const Case cases[] = {
        {20, 10, 1.92, "    " + std::string(26, '*') + "  50.00 %\r", 1.92},
        {20, 20, 1.92, "    " + std::string(52, '*') + " 100.00 %\r", 1.92},
        {20, 0, 1.92, "       0.00 %\r", 1.92},
        {4, 1, 0.0, "    " + std::string(12, '*') + "  25.00 %\r", 2.0},   // step 0 becomes 2
        {4, 1, -3.0, "    " + std::string(12, '*') + "  25.00 %\r", 2.0},
        {1, 5, 1.0, "    " + std::string(100, '*') + " 500.00 %\r", 1.0},  // bar stays within 100
    };
    for (const auto& c : cases) {
        // A step of zero or less is replaced in the caller's variable, hence the copy and the
        // check after the call.
        double step = c.step;
        testing::internal::CaptureStdout();
        ProgressBar(c.total, c.current, step);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want) << c.current << "/" << c.total;
        EXPECT_EQ(step, c.step_after);
    }
    double step = 1.0;
    testing::internal::CaptureStdout();
    ProgressBar(0, 0, step);  // no total: no stars, no crash
    // Only the absence of stars is required here; the percentage printed for a total of zero is
    // left open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find('*'), std::string::npos);
}

}  // namespace
}  // namespace vesk
