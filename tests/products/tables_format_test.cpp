/*
 * Checks the text of the two run-wide tables, statistics and emission lines, against golden files
 * and against single fields cut out by position. Each test takes a fresh fixture state, changes
 * the few fields it is about, formats a header or row and compares strings. Since the rows have
 * fixed-width columns, most checks rest on the offsets in value_field, and a change of width
 * breaks them together with the golden files.
 */
#include "products/tables_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "products/header_text.h"
#include "products/tables_fixture.h"
#include "testkit.h"

namespace vesk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each call builds its own state on the heap, so a test can alter it without touching the others.
std::unique_ptr<modvariabletype> state(int nindivid = 7) {
    auto s = std::make_unique<modvariabletype>();
    fixture::fill_state(*s, nindivid);
    return s;
}

std::string golden(const std::string& name) {
    return testkit::slurp(std::string(VESK_FIXTURES) + "/products/" + name + ".golden");
}

// The newlines are dropped and a final one adds no empty line, so line lengths here are one less
// than in the text itself.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Field k (1-based) of a row: the name is field 0, value k fills columns
// 51 + 15 (k - 1) .. 50 + 15 k.
std::string value_field(const std::string& row, int k) { return row.substr(50 + 15 * (k - 1), 15); }

TEST(TablesFormat, HeadersAndRowsMatchTheGoldenFiles) {
    // Two population sizes, each with its own pair of golden files.
    for (int k : {7, 25}) {
        auto s = state(k);
        const std::string tag = "_k" + std::to_string(k);
        EXPECT_EQ(stats_table_header(*s) + stats_table_row(*s), golden("tables_stats" + tag)) << tag;
        EXPECT_EQ(lines_table_header(*s) + lines_table_row(*s), golden("tables_lines" + tag)) << tag;

        const auto st = lines_of(stats_table_header(*s)), el = lines_of(lines_table_header(*s));
        // These stop the test on a wrong line count, before the lines are indexed below.
        ASSERT_EQ(st.size(), static_cast<std::size_t>(kStatsHeaderLines));
        ASSERT_EQ(el.size(), static_cast<std::size_t>(kLinesHeaderLines));
        EXPECT_EQ(st[0].size(), 72u);
        EXPECT_EQ(el[0].size(), 72u);
        // A 50-character name, 121 fields of 15 and the newline: 50 + 1815 + 1 = 1866. The
        // emission-line row has 102 fields: 50 + 1530 + 1 = 1581.
        EXPECT_EQ(stats_table_row(*s).size(), 1866u);
        EXPECT_EQ(lines_table_row(*s).size(), 1581u);
        for (int j = 28; j <= 78; ++j) EXPECT_EQ(el[static_cast<std::size_t>(j - 1)].size(), 60u) << j;
    }
}

TEST(TablesFormat, ColumnNamesAreTheEightCharacterNamesInOrder) {
    const auto& names = stats_column_names();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kStatsColumns));
    for (const std::string& n : names) EXPECT_EQ(n.size(), 8u) << n;
    // The vector counts from 0, so index 63 is column 64.
    EXPECT_EQ(names[63], "bstlogQH");
    EXPECT_EQ(names[84], "FObst_Ha");
    EXPECT_EQ(names[120], "flag_BPT");
}

TEST(TablesFormat, BaseNames) {
    struct Case {
        const char* name;
        const char* base;
    };
    // The directory is cut off, but a name whose only slash is its first character stays whole, a
    // name ending in its only slash becomes empty, and text after a blank is ignored, slashes
    // included.
    const Case cases[] = {
        {"../base/list.txt", "list.txt"},
        {"/list.txt", "/list.txt"},
        {"dir/", ""},
        {"list.txt", "list.txt"},
        {"a", "a"},
        {"/", "/"},
        {"NONE", "NONE"},
        {"d/x.txt  tail/y", "x.txt"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(base_name(c.name), c.base) << c.name;

    auto s = state();
    s->arq_base = "dir/";
    s->arq_conf = "/VESK.config";
    s->arq_mask = "masks/m1.txt";
    const auto h = lines_of(stats_table_header(*s));
    EXPECT_EQ(h[8], "# arq_base: ");
    EXPECT_EQ(h[9], "# arq_conf: /VESK.config");
    EXPECT_EQ(h[10], "# arq_mask: m1.txt");
}

TEST(TablesFormat, NameFieldAndHeaderEdgeCases) {
    auto s = state();
    // 63 characters, so the END must be lost and the first value must still start at column 51.
    s->arq_outs = std::string(60, 'x') + "END";
    std::string row = stats_table_row(*s);
    EXPECT_EQ(row.substr(0, 50), std::string(50, 'x'));
    EXPECT_EQ(value_field(row, 1), "    0.32500E+01");
    // Blanks at both ends are dropped and the name is set to the right: 43 blanks and 7 characters
    // make 50.
    s->arq_outs = "  g1.VESK ";
    row = lines_table_row(*s);
    EXPECT_EQ(row.substr(0, 50), std::string(43, ' ') + "g1.VESK");

    // A stamp is cut to 60 characters, and an empty one is padded to 60, so the first line keeps
    // its 72.
    s->table_stamp = std::string(70, '7');
    // The header gives the base-10 logarithm of the unit, here -17.
    s->fluxunit = 1e-17;
    const auto h = lines_of(stats_table_header(*s));
    EXPECT_EQ(h[0], "#TimeStamp: " + std::string(60, '7'));
    EXPECT_EQ(h[21], "# Log Unit: " + std::string(10, ' ') + "-0.17000000E+02");
    s->table_stamp = "";
    EXPECT_EQ(lines_of(lines_table_header(*s))[0], "#TimeStamp: " + std::string(60, ' '));
}

TEST(TablesFormat, NoNaNOrInfinityReachesARow) {
    auto s = state();
    const auto at = [](int line, int v) { return kLineValues * (line - 1) + v; };
    s->reduced_chi_square.average = kNaN;  // column 2
    // Finite as a double but above the single-precision limit of about 3.4e38, so it has to be
    // treated as missing too.
    s->galsnorm = 1e40;             // column 3: no single-precision form
    s->gextinct = -kInf;            // column 7
    s->paramfit(at(41, 6)) = kInf;  // column 85
    // The error is chosen among values 6, 13 and 20 of the line. With NaN, 0.25 and infinity, only
    // 0.25 is usable and must be printed.
    s->paramerr(at(41, 6)) = kNaN;  // column 87: the largest of the two others
    s->paramerr(at(41, 13)) = 0.25;
    s->paramerr(at(41, 20)) = kInf;
    for (int b : {7, 14, 21}) s->paramerr(at(41, b)) = kNaN;  // column 90: none finite
    s->paramfit(at(3, 7)) = kNaN;                             // emission-line row, line 3's equivalent width
    const std::string row = stats_table_row(*s), el = lines_table_row(*s);
    EXPECT_EQ(row.find("NaN"), std::string::npos);
    EXPECT_EQ(row.find("Inf"), std::string::npos);
    const std::string missing = "   -0.99900E+03";
    for (int k : {2, 3, 7, 85, 90}) EXPECT_EQ(value_field(row, k), missing) << k;
    EXPECT_EQ(value_field(row, 87), "    0.25000E+00");
    EXPECT_EQ(value_field(el, 6), missing);
    EXPECT_EQ(el.find("NaN"), std::string::npos);
}

TEST(TablesFormat, FittedColumnsKeepDoublePrecisionAndStatisticsSingle) {
    auto s = state();
    s->paramfit(kLineValues * 40 + 6) = 2.5e-120;  // column 85, three-digit exponent
    // 0.123455 lies just below its decimal half-way point as a double and
    // just above it in single precision.
    s->paramfit(kLineValues * 23 + 14) = 0.123455;  // column 95: H-beta mean EW
    // The same number as in column 95, but printed through single precision: it ends in 6 here and
    // in 5 there.
    s->light_weighted_age.best = 0.123455;          // column 25
    s->flag_bpt = 2;
    const std::string row = stats_table_row(*s);
    // With three exponent digits the letter E gives up its place, so the field stays 15 wide;
    // 2.5e-120 is 0.25 times 1e-119.
    EXPECT_EQ(value_field(row, 85), "    0.25000-119");
    EXPECT_EQ(value_field(row, 95), "    0.12345E+00");
    EXPECT_EQ(value_field(row, 25), "    0.12346E+00");
    EXPECT_EQ(value_field(row, 121), "    0.20000E+01");
    EXPECT_EQ(value_field(row, 64), "    0.52300E+02");  // log Q(H) on its full scale
}

}  // namespace
}  // namespace vesk
