// The formatting kernel against a table written by gfortran
// (tests/fixtures/common/format_cases.txt, made by gen_format_cases.f90 in
// this folder; see there how to regenerate it), plus the cases that the table
// cannot hold: UTF-8 texts, the helpers and malformed formats.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/fortran_format.h"

namespace {

using vesk::ff::Item;

// Keeps empty fields: a line with n tabs gives n + 1 parts. Even an empty line gives one part, so
// the first element can be used without a check.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t t = line.find('\t', start);
        out.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
        if (t == std::string::npos) return out;
        start = t + 1;
    }
}

// "[text]" -> "text"
std::string unbracket(const std::string& s) {
    // The brackets keep leading and trailing blanks of a field visible in the table. The length is
    // tested first because front and back need a character. A malformed field is recorded as a
    // failure and returned unchanged, so the reading goes on.
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') {
        ADD_FAILURE() << "malformed field " << s;
        return s;
    }
    return s.substr(1, s.size() - 2);
}

// The kind letter fixes the C++ type of the item, and with it the way the kernel writes the value.
// An unknown kind records a failure and gives 0, so the row is still compared.
Item make_item(const std::string& kind, const std::string& value) {
    if (kind == "d") return std::strtod(value.c_str(), nullptr);
    // strtof rounds the text straight to 4 bytes. Going through a double would round twice and
    // could give a different last bit.
    if (kind == "r") return vesk::ff::Real4{std::strtof(value.c_str(), nullptr)};
    if (kind == "i") return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    if (kind == "j") return static_cast<long long>(std::strtoll(value.c_str(), nullptr, 10));
    if (kind == "l") return value == "T";
    if (kind == "a") return value;
    ADD_FAILURE() << "unknown item kind " << kind;
    return 0;
}

// One item written with one edit descriptor, and the exact field expected for it.
struct FieldCase {
    std::string desc, kind, value, field;
};

// A complete write: its format, the items as pairs of kind and value, and the records it must
// produce.
struct WriteCase {
    std::string format;  // "*" for list-directed
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::string> records;
};

struct Table {
    std::vector<FieldCase> fields;
    std::vector<WriteCase> writes;
};

const Table& table() {
    static const Table t = [] {
        Table r;
        std::ifstream in(std::string(VESK_FIXTURES) + "/common/format_cases.txt");
        // A missing file is recorded as a failure without stopping the reading. The table is then
        // empty, and later tests fail on their minimum number of cases.
        EXPECT_TRUE(in.good()) << "format_cases.txt not found";
        std::string line;
        WriteCase cur;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            std::vector<std::string> f = split_tabs(line);
            // The number of parts is tested together with the letter, so the indexing is in range
            // and a line with too few or too many parts ends up as malformed.
            if (f[0] == "F" && f.size() == 5) {
                // Integer fields hold 8-byte values; the table writes them as i.
                r.fields.push_back({f[1], f[2] == "i" ? "j" : f[2], f[3], unbracket(f[4])});
            } else if (f[0] == "C" && f.size() == 2) {
                // Starts from empty items and records, so nothing of the case before is carried
                // over.
                cur = WriteCase{f[1], {}, {}};
            } else if (f[0] == "I" && f.size() == 3) {
                cur.items.emplace_back(f[1], f[2]);
            } else if (f[0] == "O" && f.size() == 2) {
                cur.records.push_back(unbracket(f[1]));
            } else if (f[0] == "E") {
                // A write case counts only from here on; one without its E line would be replaced
                // by the next C line.
                r.writes.push_back(cur);
            } else {
                ADD_FAILURE() << "malformed table line: " << line;
            }
        }
        return r;
    }();
    return t;
}

// Puts line breaks between records and none after the last, the form in which the kernel returns
// several records.
std::string join_records(const std::vector<std::string>& recs) {
    std::string s;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        if (i) s += '\n';
        s += recs[i];
    }
    return s;
}

// Runs `mismatch` on the rows selected by `pick` (it gives the text of a
// row that differs, or nothing), collecting the mismatches so that one fault
// shows a readable handful of rows instead of thousands of lines.
template <class Row, class Pick, class Mismatch>
void check_rows(const std::vector<Row>& rows, Pick pick, Mismatch mismatch, std::size_t min_cases, const char* what) {
    std::size_t n = 0;
    std::vector<std::string> bad;
    for (const Row& c : rows) {
        if (!pick(c)) continue;
        ++n;
        std::string m = mismatch(c);
        if (!m.empty()) bad.push_back(std::move(m));
    }
    // Guards against a test that passes because it compared nothing, for instance after a change
    // in the table or in the selection.
    EXPECT_GE(n, min_cases);
    std::ostringstream msg;
    // At most 30 rows are shown, but the message still gives the full number that differ.
    for (std::size_t i = 0; i < bad.size() && i < 30; ++i) msg << "  " << bad[i] << "\n";
    EXPECT_TRUE(bad.empty()) << bad.size() << " of " << n << " " << what << " differ:\n" << msg.str();
}

// The table holds bare descriptors, so parentheses are added to make a format: F10.3 becomes
// (F10.3).
template <class Pick>
void check_fields(Pick pick, std::size_t min_cases) {
    check_rows(table().fields, pick, [](const FieldCase& c) {
        std::string got = vesk::ff::format("(" + c.desc + ")", {make_item(c.kind, c.value)});
        return got == c.field ? std::string() : c.desc + " of " + c.value + ": got [" + got + "] want [" + c.field + "]";
    }, min_cases, "fields");
}

// Only 8-byte reals count as real here. Rows of any other kind go to the test for integer, logical
// and text fields.
bool is_real_desc(const FieldCase& c) { return c.kind == "d"; }

TEST(FortranFormatTable, FixedFields) {
    check_fields([](const FieldCase& c) { return is_real_desc(c) && c.desc[0] == 'F'; }, 2000);
}

// Only the first letter is looked at, so descriptors such as ES and EN are included.
TEST(FortranFormatTable, ExponentFields) {
    check_fields([](const FieldCase& c) { return is_real_desc(c) && (c.desc[0] == 'E' || c.desc[0] == 'D'); }, 2000);
}

// A scale factor stands before the descriptor, as in 1P, so these rows are found by the letter P
// anywhere and not by their first letter.
TEST(FortranFormatTable, ScaledFields) {
    check_fields([](const FieldCase& c) { return is_real_desc(c) && c.desc.find('P') != std::string::npos; }, 1000);
}

TEST(FortranFormatTable, GeneralFields) {
    check_fields([](const FieldCase& c) { return is_real_desc(c) && c.desc[0] == 'G'; }, 300);
}

TEST(FortranFormatTable, IntegerLogicalTextFields) {
    check_fields([](const FieldCase& c) { return !is_real_desc(c); }, 250);
}

template <class Pick>
void check_writes(Pick pick, std::size_t min_cases) {
    // A format of * has no descriptors to follow, so those rows go to listed and the rest to
    // format.
    check_rows(table().writes, pick, [](const WriteCase& c) {
        std::vector<Item> items;
        for (const auto& [k, v] : c.items) items.push_back(make_item(k, v));
        std::string got = c.format == "*" ? vesk::ff::listed(items) : vesk::ff::format(c.format, items);
        std::string want = join_records(c.records);
        return got == want ? std::string() : c.format + ":\n    got  [" + got + "]\n    want [" + want + "]";
    }, min_cases, "writes");
}

TEST(FortranFormatTable, WholeFormats) {
    check_writes([](const WriteCase& c) { return c.format != "*"; }, 70);
}

TEST(FortranFormatTable, ListDirected) {
    check_writes([](const WriteCase& c) { return c.format == "*"; }, 50);
}

// --- What the table cannot hold -------------------------------------------

TEST(FortranFormat, TextWidthsCountCharacters) {
    using vesk::ff::A;
    // A short text is filled with blanks on the left and a long one keeps its first characters.
    // The letter λ takes two bytes but one column, so width 3 adds two blanks. Width 0 gives the
    // text unchanged.
    struct { const char* text; int w; const char* want; } cases[] = {
        {"λ", 3, "  λ"},
        {"Å", 1, "Å"},
        {"♪♫x", 2, "♪♫"},
        {"λ low", 4, "λ lo"},
        {"ab", 0, "ab"},
        {"", 2, "  "},
    };
    for (const auto& c : cases) EXPECT_EQ(A(c.text, c.w), c.want) << c.text << " in A" << c.w;
    // The eight blanks are four from 4x and four that fill λ to five columns; a3 then adds one
    // before the two characters of ³x.
    EXPECT_EQ(vesk::ff::format("(4x,a5,a3)", {std::string("λ"), std::string("³x")}), "        λ ³x");
    EXPECT_EQ(vesk::ff::listed({std::string("Å"), 5}), " Å           5");
}

TEST(FortranFormat, DirectFunctionsAgreeWithFormat) {
    using namespace vesk::ff;
    EXPECT_EQ(I(-42, 6), format("(i6)", {-42}));
    // The third argument is the least number of digits: 7 becomes 007 and is then filled to five
    // columns.
    EXPECT_EQ(I(7, 5, 3), "  007");
    // 0.125 is exact in binary and lies halfway between 0.12 and 0.13; the tie goes to the even
    // digit.
    EXPECT_EQ(F(0.125, 5, 2), " 0.12");
    // With F a scale factor of 1 multiplies the printed value by ten, so 1.5 appears as 15.000.
    EXPECT_EQ(F(1.5, 10, 3, 1), format("(1p,f10.3)", {1.5}));
    // An exponent of three digits takes the place of the letter E: 1e120 is 0.1 times ten to the
    // power 121.
    EXPECT_EQ(E(1e120, 12, 5), " 0.10000+121");
    EXPECT_EQ(E(-0.005, 15, 5), "   -0.50000E-02");
    // A scale factor of 1 moves one digit before the point and lowers the exponent to match, so
    // the value is unchanged, unlike with F.
    EXPECT_EQ(E(1234.5, 12, 5, 0, 1), " 1.23450E+03");
    EXPECT_EQ(ES(0.0, 12, 5), " 0.00000E+00");
    EXPECT_EQ(E(1.0, 12, 4, 4), "0.1000E+0001");
    EXPECT_EQ(L(true, 3), "  T");
    EXPECT_EQ(X(3), "   ");
    // A long long that fits 4 bytes is listed as the 4-byte integer it was.
    EXPECT_EQ(listed({5LL, 1}), listed({5, 1}));
}

TEST(FortranFormat, TrimmedHelpers) {
    using namespace vesk::ff;
    EXPECT_EQ(tI(150), "150");
    EXPECT_EQ(tI(-7, 10), "-7");
    EXPECT_EQ(tF(4020.0, 25, 5), "4020.00000");
    // The minus sign stays even though the printed digits are all zero.
    EXPECT_EQ(tF(-0.000001, 15, 5), "-0.00000");
    // The value needs 31 digits before the point and cannot fit in 15 columns, so the field is
    // filled with stars.
    EXPECT_EQ(tF(1e30, 15, 5), "***************");
    EXPECT_EQ(tE(3.826e33, 25, 8), "0.38260000E+34");
    EXPECT_EQ(tES(-1234.5, 15, 3), "-1.234E+03");
}

TEST(FortranFormat, ReversionWithoutGroupRestartsTheFormat) {
    // Each pass through the format uses two items. With four items it starts again from the
    // beginning, on a new record.
    EXPECT_EQ(vesk::ff::format("(a,i2)", {std::string("x"), 1, std::string("y"), 2}), "x 1\ny 2");
    // Items of the wrong kind are converted rather than rejected.
    EXPECT_EQ(vesk::ff::format("(f6.2)", {3}), "  3.00");
    // A real under an integer descriptor loses its fraction: 2.7 gives 2, not the rounded 3.
    EXPECT_EQ(vesk::ff::format("(i4)", {2.7}), "   2");
}

TEST(FortranFormat, MalformedFormatsThrow) {
    // One fault each: an unknown letter, a missing closing parenthesis, one too many, an E
    // descriptor without decimals and a quote left open.
    for (const char* f : {"(4x,q5)", "(f10.2", "(i5))", "(e10)", "('abc)"}) {
        EXPECT_THROW(vesk::ff::format(f, {1.0}), std::invalid_argument) << f;
    }
}

}  // namespace
