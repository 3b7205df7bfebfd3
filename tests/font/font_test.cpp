/*
 * Checks the stroke-font description, the routine that writes it to disk and the packer that turns
 * it into a binary font. A small reader written here splits the description into characters by
 * column position, and its result supplies the expected cell counts and index entries for the
 * packed program font. The packed file is read back at fixed byte offsets, so its layout is tested
 * as well as its values. Hand-made descriptions then cover short counts, dropped and repeated
 * numbers, a full cell store and malformed input. File tests work in a temporary directory because
 * the names they use are relative.
 */
#include "font/font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "testkit.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;
using testkit::TempDir;

// A character of the description as read back by column positions.
struct Char {
    // The count includes the five values on the header, so count - 5 values stand on the
    // coordinate records.
    int number = 0, count = 0;
    std::vector<int> values;  // values 1..count (value 1 first)
    // The raw lines, header first, kept so that tests can compare the exact text as well as the
    // numbers.
    std::vector<std::string> records;
};

// stoi skips the blanks that pad a number on the left, but throws on a field that is blank
// throughout or not a number.
int col4(const std::string& r, std::size_t start) { return std::stoi(r.substr(start, 4)); }

// Reads the description by the record rule: a 36-column header, then
// ceil((count-5)/14) coordinate records of whole pairs.
std::vector<Char> parse(const std::vector<std::string>& recs) {
    // Expects well-formed records: a wrong width is reported by a non-fatal check and reading goes
    // on, so a line too short for a field ends in an exception from substr or stoi.
    std::vector<Char> out;
    std::size_t r = 0;
    while (r < recs.size()) {
        Char c;
        const std::string& h = recs[r++];
        EXPECT_EQ(h.size(), 36u) << h;
        c.records.push_back(h);
        c.number = col4(h, 2);
        c.count = col4(h, 6);
        // Each group is two blanks and two four-column numbers. The number and the count fill the
        // first group, values 1 to 4 the next two, and value 5 stands alone in the last, which
        // makes 36 columns.
        for (std::size_t s : {12u, 16u, 22u, 26u, 32u}) c.values.push_back(col4(h, s));
        const int rest = c.count - 5;
        // Rounds up: count 23 leaves 18 values, so (18 + 13) / 14 = 2 records, of 14 and 4 values.
        // Count 19 leaves 14 and needs just one.
        const int nrec = (rest + 13) / 14;
        for (int k = 0; k < nrec && r < recs.size(); ++k) {
            const std::string& cr = recs[r++];
            c.records.push_back(cr);
            const int vals = std::min(14, rest - 14 * k);
            // The last record holds what remains. A pair takes ten columns, so an even number of
            // values gives five columns each: 70 for a full record, 20 for four values.
            EXPECT_EQ(cr.size(), static_cast<std::size_t>(5 * vals)) << "character " << c.number;
            for (int v = 0; v < vals; ++v) {
                EXPECT_EQ(cr.substr(10 * (v / 2), 2), "  ");
                // v / 2 selects the pair and v % 2 the number within it; for v = 3 the field
                // starts at column 10 + 2 + 4 = 16, counted from 0.
                c.values.push_back(col4(cr, 10 * (v / 2) + 2 + 4 * (v % 2)));
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Gives the file text the records should produce, with a newline after each one, the last
// included.
std::string joined(const std::vector<std::string>& recs) {
    std::string s;
    for (const auto& r : recs) s += r + "\n";
    return s;
}

// Builds the number from little-endian bytes, highest byte first. The cast to unsigned char keeps
// bytes of 128 and above from being sign-extended into the higher bits.
std::int32_t i32(const std::string& b, std::size_t at) {
    std::uint32_t u = 0;
    for (int k = 3; k >= 0; --k) u = (u << 8) | static_cast<unsigned char>(b[at + k]);
    return static_cast<std::int32_t>(u);
}
std::int16_t i16(const std::string& b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
// Character numbers start at 1. The 3000 four-byte entries begin at byte 16 and end just before
// byte 12016, where the cells start.
std::int32_t index_entry(const std::string& b, int n) { return i32(b, 16 + 4 * (n - 1)); }
// Cells are numbered from 1 as well, two bytes each, so cell 27000 ends at byte 66016, where the
// closing length marker begins.
std::int16_t cell(const std::string& b, int k) { return i16(b, 12016 + 2 * (k - 1)); }

// Runs the packer, expecting the run to end with an error status.
void expect_pack_fails(const std::string& text, const std::string& why) {
    // A new directory ensures that an out.dat found afterwards can only come from this call.
    TempDir dir;
    spit("in.txt", text);
    testing::internal::CaptureStderr();
    try {
        PGPLOT_PACK("in.txt", "out.dat", 0);
        // Non-fatal, so control still reaches the lines below and the capture of stderr is ended
        // before another test starts one.
        ADD_FAILURE() << "packing did not fail: " << why;
    } catch (const RunEnded& e) {
        EXPECT_EQ(e.status, kExitError);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // The message has to name the description at fault, and a failed run must leave no output file
    // under the final name.
    EXPECT_NE(err.find("in.txt"), std::string::npos) << err;
    EXPECT_FALSE(platform::exists("out.dat")) << why;
}

// ---- The stroke-font description ------------------------------------------------

TEST(FontDescription, RecordsFollowTheLayoutAndTheFontRules) {
    const auto& recs = font_records();
    for (const auto& r : recs) {
        // The shortest record is a single pair of ten columns, the longest seven pairs of 70.
        ASSERT_GE(r.size(), 10u);
        ASSERT_LE(r.size(), 70u);
        ASSERT_EQ(r.find_first_not_of(" -0123456789"), std::string::npos) << r;
        ASSERT_NE(r.back(), ' ');
    }
    const auto chars = parse(recs);
    ASSERT_EQ(chars.size(), 1642u);
    std::map<int, int> by_thousand;
    int prev = 0, full_last = 0;
    for (const Char& c : chars) {
        EXPECT_GT(c.number, prev);
        prev = c.number;
        // Character 4000 is counted with the 3000s, so that four groups cover the whole font: 433
        // + 277 + 563 + 369 = 1642.
        by_thousand[c.number == 4000 ? 3 : c.number / 1000]++;
        // Value 1 stands alone and the others form pairs, so the count has to be odd. The
        // smallest, 9, is five header values, one pair and the closing pair.
        EXPECT_EQ(c.count % 2, 1);
        EXPECT_GE(c.count, 9);
        EXPECT_LE(c.count, 291);
        ASSERT_EQ(static_cast<int>(c.values.size()), c.count);
        if ((c.count - 5) % 14 == 0) ++full_last;
        const int n = c.count;
        // The pair (-64, -64) closes every character.
        EXPECT_EQ(c.values[n - 2], -64);
        EXPECT_EQ(c.values[n - 1], -64);
        bool pen_up_before = false;
        // Index 5 is value 6, the first on the coordinate records. Stopping at n - 2 leaves out
        // the closing pair, whose y of -64 would fail the check on drawn points.
        for (int j = 5; j < n - 2; j += 2) {
            const int x = c.values[j], y = c.values[j + 1];
            const bool pen_up = x == -64;
            if (pen_up) EXPECT_EQ(y, 0) << c.number;
            else EXPECT_NE(y, -64) << c.number;
            // Two pen-up pairs in a row would have no point between them, so the font must not
            // contain them.
            EXPECT_FALSE(pen_up && pen_up_before) << c.number;
            pen_up_before = pen_up;
        }
        // Values 4 and 5 enclose zero: value 4 is never positive and value 5 never negative.
        EXPECT_LE(c.values[3], 0);
        EXPECT_GE(c.values[4], 0);
    }
    EXPECT_EQ(by_thousand[0], 433);
    EXPECT_EQ(by_thousand[1], 277);
    EXPECT_EQ(by_thousand[2], 563);
    EXPECT_EQ(by_thousand[3], 369);
    EXPECT_GT(full_last, 0);  // a whole last record is followed by the next header, never an empty one
}

TEST(FontDescription, TellingRecords) {
    const auto& recs = font_records();
    ASSERT_GE(recs.size(), 3u);
    // Count 23 shows both record shapes: the header is followed by a full record of 14 values and
    // a short one of four.
    EXPECT_EQ(recs[0], "     1  23    -4  -4     5  -5     5");
    EXPECT_EQ(recs[1], "     0   5    -4  -4   -64   0     0   5     4  -4   -64   0    -2  -1");
    EXPECT_EQ(recs[2], "     2  -1   -64 -64");
    std::map<int, Char> by;
    for (Char& c : parse(recs)) by[c.number] = c;
    ASSERT_EQ(by[501].records.size(), 3u);
    EXPECT_EQ(by[501].records[0], "   501  23   -16  -9    12  -9     9");
    EXPECT_EQ(by[501].records[1], "     0  12    -8  -9   -64   0     0  12     8  -9   -64   0    -5  -2");
    EXPECT_EQ(by[501].records[2], "     5  -2   -64 -64");
    // Count 9 is the smallest in the font: its only coordinate record holds one pen-up pair and
    // the closing pair.
    EXPECT_EQ(by[197].records, (std::vector<std::string>{"   197   9    -4  -4     5   0     0",
                                                          "   -64   0   -64 -64"}));
    // The frames of the three character sizes.
    EXPECT_EQ(std::vector<int>(by[1001].values.begin(), by[1001].values.begin() + 3), (std::vector<int>{-10, -6, 7}));
    EXPECT_EQ(std::vector<int>(by[2001].values.begin(), by[2001].values.begin() + 3), (std::vector<int>{-16, -9, 12}));
}

TEST(FontDescription, BlankCharactersComeInTrios) {
    std::map<int, Char> by;
    for (Char& c : parse(font_records())) by[c.number] = c;
    int blanks = 0;
    // Looks at the first pair and at the last one before the closing pair; with count 9 they are
    // the same. The total of 27 is exactly the nine trios below, so no drawn character begins or
    // ends with a pen-up.
    for (const auto& [n, c] : by)
        if (c.values[5] == -64 || c.values[c.count - 4] == -64) ++blanks;
    EXPECT_EQ(blanks, 27);
    const std::pair<int, int> trios[] = {{197, 2}, {697, 4}, {1197, 3}, {2197, 4}, {2697, 4},
                                         {2747, 4}, {3197, 4}, {3247, 4}, {3697, 4}};
    // Within a trio values 4 and 5 move apart by one unit per character: 697 has 0 and 0, 698 has
    // -4 and 4, 699 has -8 and 8.
    for (auto [first, unit] : trios)
        for (int k = 0; k < 3; ++k) {
            const Char& c = by.at(first + k);
            EXPECT_EQ(c.count, 9) << c.number;
            EXPECT_EQ(c.records.at(1), "   -64   0   -64 -64") << c.number;
            EXPECT_EQ(c.values[3], -k * unit) << c.number;
            EXPECT_EQ(c.values[4], k * unit) << c.number;
        }
}

TEST(CreateFont, ReplacesAnyOldContentAndTrimsTheName) {
    TempDir dir;
    const std::string expected = joined(font_records());
    // Old content longer than the new would leave a tail behind if the file were overwritten
    // without being cut.
    spit("grfont.txt", std::string(expected.size() + 5000, 'x'));  // longer
    // The name comes padded with blanks as from a fixed-length Fortran string; the file must
    // appear under the trimmed name.
    Create_FONT("grfont.txt" + std::string(290, ' '));
    EXPECT_EQ(slurp("grfont.txt"), expected);
    spit("grfont.txt", "short\n");
    Create_FONT("grfont.txt");
    EXPECT_EQ(slurp("grfont.txt"), expected);
    EXPECT_EQ(expected.back(), '\n');
    EXPECT_NE(expected.substr(expected.size() - 2, 1), "\n");
}

// The description is rewritten only when it is not the program's own, so a
// run on a full disk goes on while it is in place; a file that cannot be
// written gives the system's reason to the caller.
TEST(CreateFont, WritesOnlyWhatDiffersAndGivesTheReason) {
    TempDir dir;
    EXPECT_EQ(Create_FONT("no-such-dir/grfont.txt"), ENOENT);
    ASSERT_EQ(Create_FONT("grfont.txt"), 0);
    // Replacing the file by a rename would change its inode number, so an equal number shows that
    // the name still refers to the same file.
    const auto inode = [] {
        struct stat st {};
        ::stat("grfont.txt", &st);
        return st.st_ino;
    };
    const auto first = inode();
    EXPECT_EQ(Create_FONT("grfont.txt"), 0);
    EXPECT_EQ(inode(), first);  // left as it is
    EXPECT_EQ(slurp("grfont.txt"), font_description());
}

// ---- Packing ---------------------------------------------------------------------

TEST(PgplotPack, PacksTheProgramsOwnFont) {
    TempDir dir;
    Create_FONT("grfont.txt");
    testing::internal::CaptureStdout();
    PGPLOT_PACK("grfont.txt", "grfont.dat", 1);
    const std::string echo = testing::internal::GetCapturedStdout();
    const std::string b = slurp("grfont.dat");
    // Two length markers of 4 bytes enclose 66012 bytes: three integers (12), the index (3000 * 4
    // = 12000) and the cells (27000 * 2 = 54000). This is the usual form of a Fortran unformatted
    // record.
    ASSERT_EQ(b.size(), 66020u);
    EXPECT_EQ(i32(b, 0), 66012);
    EXPECT_EQ(i32(b, 4), 1);
    EXPECT_EQ(i32(b, 8), 3000);
    EXPECT_EQ(i32(b, 66016), 66012);

    // Expected figures from the description itself.
    int defined = 0, used = 0;
    std::map<int, int> first_cell;
    for (const Char& c : parse(font_records())) {
        // Numbers 1000 to 1999 and those from 3000 on are not packed. The groups counted in the
        // description test leave 433 + 563 = 996 characters.
        if (c.number >= 1000 && c.number <= 2999 && c.number < 2000) continue;
        if (c.number > 2999) continue;
        ++defined;
        first_cell[c.number] = used + 1;
        // Value 1 takes a cell of its own and every pair shares one: count 23 uses 1 + 11 = 12
        // cells.
        used += 1 + (c.count - 1) / 2;
    }
    EXPECT_EQ(defined, 996);
    EXPECT_EQ(i32(b, 12), used);
    EXPECT_EQ(echo, "    [PGPLOT_PACK]\n    ... Characters defined:   996\n    ... Array cells used:   " +
                        ff::I(used, 5) + "\n    [PGPLOT_PACK]\n");
    // Cells are numbered from 1, so an index entry of 0 can stand for a character that is not in
    // the font.
    for (int n = 1; n <= 3000; ++n) {
        auto it = first_cell.find(n);
        ASSERT_EQ(index_entry(b, n), it == first_cell.end() ? 0 : it->second) << n;
    }
    // Character 1 decodes back to its values: value 1, then the pairs of
    // values (2,3), (4,5), (6,7), ...
    const int k = index_entry(b, 1);
    EXPECT_EQ(cell(b, k), -4);
    const int pairs[][2] = {{-4, 5}, {-5, 5}, {0, 5}, {-4, -4}, {-64, 0}, {0, 5}, {4, -4}, {-64, 0}, {-2, -1}, {2, -1}, {-64, -64}};
    for (int p = 0; p < 11; ++p) {
        // A pair is stored as 128 * (x + 64) + (y + 64). For (-4, 5) that is 128 * 60 + 69 = 7749,
        // and 7749 / 128 = 60 and 7749 % 128 = 69 give the pair back.
        const int c = cell(b, k + 1 + p);
        EXPECT_EQ(c / 128 - 64, pairs[p][0]);
        EXPECT_EQ(c % 128 - 64, pairs[p][1]);
    }
    for (int c = used + 1; c <= 27000; ++c) ASSERT_EQ(cell(b, c), 0);

    // Packing again gives the same bytes.
    PGPLOT_PACK("grfont.txt", "again.dat", 0);
    EXPECT_EQ(slurp("again.dat"), b);
}

// A description record: groups of two blanks and two four-column integers.
std::string rec(const std::vector<int>& v) {
    // Seven values make a full 36-column header. An odd number of values ends after the first half
    // of a group, and an empty list gives a blank line, which serves as a further record without
    // values.
    std::string s;
    for (std::size_t i = 0; i < v.size(); i += 2) {
        s += "  " + ff::I(v[i], 4);
        if (i + 1 < v.size()) s += ff::I(v[i + 1], 4);
    }
    return s + "\n";
}

// The packer reads at least one further record per character, even when the header already holds
// all values the count asks for. This is why the cases with counts of 1 and below carry a second
// line that adds no cells.
TEST(PgplotPack, CellsAndIndexForSmallDescriptions) {
    struct Case {
        const char* what;
        std::string text;
        // Both copies of a repeated number count as defined and use cells: two characters of count
        // 9 take 5 + 5 = 10 cells, and the index moves from cell 1 to cell 6.
        int used, defined;
        std::vector<std::pair<int, int>> index;  // character, first cell
        std::vector<std::pair<int, int>> cells;  // cell, value
    };
    // In the pair codes case (-64, 0) gives 64, (-9, 12) gives 55 * 128 + 76 = 7116, and (191, 63)
    // gives 255 * 128 + 127 = 32767, the largest value a 16-bit cell can hold.
    const std::vector<Case> cases = {
        {"count 7: value 1 and three pairs, values 6 and 7 on the second record",
         rec({5, 7, -16, 1, 2, 3, 4}) + rec({5, 6}), 4, 1, {{5, 1}},
         {{1, -16}, {2, 128 * 65 + 66}, {3, 128 * 67 + 68}, {4, 128 * 69 + 70}}},
        {"count 1: one cell; the second record is consumed",
         rec({7, 1, -9, 0, 0, 0, 0}) + "garbage ignored\n" + rec({8, 1, -4, 0, 0, 0, 0}) + rec({}), 2, 2,
         {{7, 1}, {8, 2}}, {{1, -9}, {2, -4}}},
        {"count 0 and below: one cell, no pair", rec({9, 0, 11, 1, 1, 1, 1}) + rec({}) + rec({10, -3, 12}) + "\n",
         2, 2, {{9, 1}, {10, 2}}, {{1, 11}, {2, 12}}},
        {"dropped numbers change nothing",
         rec({0, 9, 1, 1, 1, 1, 1}) + rec({-64, 0, -64, -64}) + rec({-5, 9, 1}) + rec({-64, 0, -64, -64}) +
             rec({1500, 9, 1}) + rec({-64, 0, -64, -64}) + rec({3000, 9, 1}) + rec({-64, 0, -64, -64}) +
             rec({4000, 9, 1}) + rec({-64, 0, -64, -64}),
         0, 0, {{1, 0}, {1500, 0}, {3000, 0}}, {}},
        {"a repeated number: both packed, the index points to the later copy",
         rec({3, 9, 1, 0, 0, 0, 0}) + rec({1, 2, -64, -64}) + rec({3, 9, 2, 0, 0, 0, 0}) + rec({3, 4, -64, -64}),
         10, 2, {{3, 6}}, {{1, 1}, {6, 2}}},
        {"pair codes", rec({2999, 13, 0, -64, 0, -64, -64}) + rec({-9, 12, 191, 63, 0, 0, 0, 0}), 7, 1, {{2999, 1}},
         {{2, 64}, {3, 0}, {4, 7116}, {5, 32767}, {6, 8256}}},
        {"a short first record reads as zeros", "     4  11\n" + rec({1, 1, 2, 2, 3, 3}), 6, 1, {{4, 1}},
         {{1, 0}, {2, 8256}, {3, 8256}, {4, 65 * 128 + 65}, {6, 67 * 128 + 67}}},
        {"count 19 takes one further record, count 21 two",
         rec({11, 19, 0, 0, 0, 0, 0}) + rec(std::vector<int>(14, 1)) + rec({12, 21, 0, 0, 0, 0, 0}) +
             rec(std::vector<int>(14, 2)) + rec({2, 2}) + rec({13, 9, 5, 0, 0, 0, 0}) + rec({0, 0, -64, -64}),
         10 + 11 + 5, 3, {{11, 1}, {12, 11}, {13, 22}}, {{21, 66 * 128 + 66}, {22, 5}}},
    };
    for (const Case& c : cases) {
        // Each case needs its own directory, since the packer refuses to write over an out.dat
        // that exists.
        TempDir dir;
        spit("in.txt", c.text);
        testing::internal::CaptureStdout();
        PGPLOT_PACK("in.txt", "out.dat", 1);
        const std::string echo = testing::internal::GetCapturedStdout();
        const std::string b = slurp("out.dat");
        ASSERT_EQ(b.size(), 66020u) << c.what;
        EXPECT_EQ(i32(b, 12), c.used) << c.what;
        EXPECT_NE(echo.find("... Characters defined: " + ff::I(c.defined, 5)), std::string::npos) << c.what;
        for (auto [n, k] : c.index) EXPECT_EQ(index_entry(b, n), k) << c.what << ", character " << n;
        for (auto [k, v] : c.cells) EXPECT_EQ(cell(b, k), v) << c.what << ", cell " << k;
        EXPECT_EQ(index_entry(b, 3000), 0);
    }
}

TEST(PgplotPack, MissingDescriptionGivesAnEmptyFont) {
    TempDir dir;
    PGPLOT_PACK("absent.txt", "out.dat", 0);
    // The packer leaves a file under the missing name, and the run goes on as with a description
    // of no characters.
    EXPECT_TRUE(platform::exists("absent.txt"));
    const std::string b = slurp("out.dat");
    ASSERT_EQ(b.size(), 66020u);
    EXPECT_EQ(i32(b, 12), 0);
    // Bytes 16 to 66015 are the whole index and the whole cell store, 12000 + 54000 bytes.
    EXPECT_EQ(b.substr(16, 66000), std::string(66000, '\0'));
}

TEST(PgplotPack, CellStoreLimit) {
    // 2250 characters of 12 cells each (count 23) fill the store exactly.
    std::string text;
    // The numbers repeat within 1 to 999, so none is dropped, and repeated copies still use cells
    // of their own: 2250 * 12 = 27000.
    for (int i = 0; i < 2250; ++i)
        text += rec({1 + i % 999, 23, 1, 0, 0, 0, 0}) + rec(std::vector<int>(14, 0)) + rec({0, 0, 0, 0});
    {
        TempDir dir;
        spit("in.txt", text);
        PGPLOT_PACK("in.txt", "out.dat", 0);
        EXPECT_EQ(i32(slurp("out.dat"), 12), 27000);
    }
    {
        TempDir dir;
        // One more character of a single cell passes the limit. Unlike malformed input this does
        // not end the run: the call prints its message on stdout and returns without an output
        // file.
        spit("in.txt", text + rec({5, 1, 1}) + "\n");
        testing::internal::CaptureStdout();
        PGPLOT_PACK("in.txt", "out.dat", 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "    [PGPLOT_PACK]\n    ++ERROR++ Buffer is too small:   27000\n");
        EXPECT_FALSE(platform::exists("out.dat"));
    }
}

TEST(PgplotPack, MalformedDescriptionsEndTheRun) {
    expect_pack_fails(rec({1, 9, 1, 0, 0, 0, 0}) + "    ab  -64 -64\n", "a field that is not an integer");
    expect_pack_fails("   1.5   9     1\n" + rec({-64, 0, -64, -64}), "a decimal point in an integer field");
    expect_pack_fails(rec({1, 9, 1, 0, 0, 0, 0}), "the file ends before the further record");
    // Count 3 is satisfied by the header alone, yet the further record is still read and its
    // absence is an error.
    expect_pack_fails(rec({1, 3, 1, 0, 0, 0, 0}), "the file ends before the record a short count still needs");
    expect_pack_fails(rec({1, 23, 1, 0, 0, 0, 0}) + rec(std::vector<int>(14, 0)), "the file ends mid-character");
    // (192 + 64) * 128 = 32768 is one more than a cell can hold; x = 191 still fits, as the pair
    // codes case shows.
    expect_pack_fails(rec({1, 9, 1, 0, 0, 0, 0}) + rec({192, 0, -64, -64}), "a pair beyond a 16-bit cell");
    // With count 10 the last value would be the first half of the pair (10, 11), which has no
    // second half.
    expect_pack_fails(rec({1, 10, 1, 0, 0, 0, 0}) + rec({1, 1, 2, 2, 3}), "an even count leaves a pair incomplete");
    expect_pack_fails(rec({1, 401, 1, 0, 0, 0, 0}) + rec({}), "more values than a character holds");
}

TEST(PgplotPack, ExistingOutputIsNotOverwritten) {
    TempDir dir;
    spit("in.txt", rec({1, 9, 1, 0, 0, 0, 0}) + rec({-64, 0, -64, -64}));
    spit("out.dat", "keep");
    testing::internal::CaptureStderr();
    // The refusal ends the run with a message naming the output file, and the old content must
    // survive unchanged.
    EXPECT_THROW(PGPLOT_PACK("in.txt", "out.dat", 0), RunEnded);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("out.dat"), std::string::npos);
    EXPECT_EQ(slurp("out.dat"), "keep");
}

}  // namespace
}  // namespace vesk
