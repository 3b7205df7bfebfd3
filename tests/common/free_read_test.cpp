// Free-form reading of value lines. The expected results follow what a
// Fortran list-directed read gives, except for the slash, which here is an
// ordinary character so that paths read whole.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/free_read.h"

namespace {

using vesk::lr::items;
using V = std::vector<std::string>;

TEST(FreeRead, ItemsOfALine) {
    struct { const char* line; V want; } cases[] = {
        {"", {}},
        {"   \t  ", {}},
        {"+4020.000     #    [lbd_norm]    #", {"+4020.000", "#", "[lbd_norm]", "#"}},
        {"4000,4100,1", {"4000", "4100", "1"}},
        {"4000 , 4100\t1", {"4000", "4100", "1"}},
        {"1,2,", {"1", "2"}},                  // a comma that ends the line makes no null
        {"1,,3", {"1", "", "3"}},               // null value between two commas
        {"1 , , 3", {"1", "", "3"}},
        {",5", {"", "5"}},                      // a comma that opens the line
        {"3*7 8", {"7", "7", "7", "8"}},        // repeat count
        {"2*,9", {"", "", "9"}},                // repeated null
        {"2*'a b' c", {"a b", "a b", "c"}},
        {"0*5", {"0*5"}},                       // not a repeat count: an unreadable item
        {"ssp/bc03/z02.txt 1e9 0.02", {"ssp/bc03/z02.txt", "1e9", "0.02"}},
        {"/abs/path/x.dat", {"/abs/path/x.dat"}},
        {"'dir with blanks/a b.txt', 5", {"dir with blanks/a b.txt", "5"}},
        {"\"it's\" 'it''s' 'say \"hi\"'", {"it's", "it's", "say \"hi\""}},
        {"ab'c d", {"ab'c", "d"}},              // a quote inside a word is part of it
        {"'unterminated text", {"unterminated text"}},
        {"''", {""}},
        {"x y\r", {"x", "y"}},
        {"λ Å♪", {"λ", "Å♪"}},
    };
    for (const auto& c : cases) EXPECT_EQ(items(c.line), c.want) << "[" << c.line << "]";
}

TEST(FreeRead, IntegerItems) {
    struct { const char* item; bool ok; int v; } cases[] = {
        {"0", true, 0},          {"+7", true, 7},           {"-0", true, 0},
        {"00100", true, 100},    {"-2147483648", true, -2147483647 - 1},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},  // does not fit a 4-byte integer
        {"3000000000", false, 0},
        {"5.", false, 0},        {"1e2", false, 0},         {"1.0", false, 0},
        {"", false, 0},          {"+", false, 0},           {"12a", false, 0},
        {" 5", false, 0},        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        int v = -999;
        EXPECT_EQ(vesk::lr::to_int(c.item, v), c.ok) << "[" << c.item << "]";
        EXPECT_EQ(v, c.ok ? c.v : -999) << "[" << c.item << "]";  // untouched on failure
    }
}

TEST(FreeRead, RealItems) {
    struct { const char* item; bool ok; double v; } cases[] = {
        {"+4020.000", true, 4020.0},   {"-1.000e-15", true, -1e-15},   {"+1.0000e+2", true, 100.0},
        {"00100.000", true, 100.0},    {"1d3", true, 1000.0},          {"1D-3", true, 1e-3},
        {"2.5E0", true, 2.5},          {".5", true, 0.5},              {"5.", true, 5.0},
        {"+.5e-3", true, 5e-4},        {"1.0+5", true, 1e5},           {"1.0-2", true, 0.01},
        {"7", true, 7.0},              {"-0", true, 0.0},              {"1e-400", true, 0.0},
        {"1e400", false, 0},           // overflow
        {"", false, 0},                {".", false, 0},                {"-", false, 0},
        {"1.e", false, 0},             {"e5", false, 0},               {"1.5.2", false, 0},
        {"0x10", false, 0},            {"1,5", false, 0},              {"12abc", false, 0},
        {"nan", false, 0},             {"Infinity", false, 0},
    };
    for (const auto& c : cases) {
        double v = -999;
        EXPECT_EQ(vesk::lr::to_real(c.item, v), c.ok) << "[" << c.item << "]";
        EXPECT_EQ(v, c.ok ? c.v : -999.0) << "[" << c.item << "]";
    }
    double v = 1;
    ASSERT_TRUE(vesk::lr::to_real("-0.0", v));
    EXPECT_TRUE(std::signbit(v));
}

// The conversion gives the bits strtod gives for every form of number: long
// mantissas, halfway cases, the ends of the range (denormals, the largest
// finite values), exponents of every size.
TEST(FreeRead, RealItemsHaveStrtodsBits) {
    std::vector<std::string> items = {"2.2250738585072011e-308", "2.2250738585072014e-308", "4.9406564584124654e-324",
                                      "2.4703282292062327e-324", "2.4703282292062328e-324", "1.7976931348623157e308",
                                      "1.7976931348623158e308", "9007199254740993", "0.1", "8.41170e-10",
                                      "123456789012345678901234567890e-20", "-0.000000000000000000000000000001e+300",
                                      "-0.0", "0e5", "999999999999999e22", "9999999999999999e22", "1e-22", "1e23",
                                      "0.0000000000000000000000000000000123", "+4020.000"};
    // Exponents too long to be taken digit by digit, against as many places
    // after the point: the first overflows, the second is exactly 1.
    items.push_back("0." + std::string(1000, '0') + "1e10010");
    items.push_back("0." + std::string(1000, '0') + "1e1001");
    std::mt19937_64 gen(12345);
    auto digits = [&gen](int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + gen() % 10);
        return d;
    };
    for (int i = 0; i < 40000; ++i) {
        // Half of them as the tables write them: a few digits, small exponents.
        const bool table = i % 2 == 0;
        std::string item = (gen() % 3 == 0 ? "-" : "") + digits(1 + static_cast<int>(gen() % (table ? 9 : 20)));
        if (gen() % 2) item += "." + digits(static_cast<int>(gen() % (table ? 9 : 20)));
        if (gen() % 2)
            item += (gen() % 2 ? "e" : "E") +
                    std::to_string(table ? static_cast<int>(gen() % 61) - 30 : static_cast<int>(gen() % 640) - 330);
        items.push_back(item);
    }
    for (const std::string& item : items) {
        const double want = std::strtod(item.c_str(), nullptr);
        double got = 0.0;
        const bool ok = vesk::lr::to_real(item, got);
        if (std::isinf(want)) {
            EXPECT_FALSE(ok) << item;
            continue;
        }
        ASSERT_TRUE(ok) << item;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << item;
    }
}

TEST(FreeRead, PlainItemsInPlace) {
    struct {
        std::string_view line;
        bool plain;
        std::vector<std::string_view> want;
    } cases[] = {
        {"", true, {}},
        {" \t \r", true, {}},
        {"4000 2.5e-3", true, {"4000", "2.5e-3"}},
        {"\t 4000\t\t2.5  9 10\r", true, {"4000", "2.5"}},  // only as many as asked for
        {"4000", true, {"4000"}},
        {"4000, 2.5", false, {}},
        {"2*1.5", false, {}},
        {"'4000' 2.5", false, {}},
        {"4000 2.5 \"x\"", false, {}},  // anywhere on the line
    };
    for (const auto& c : cases) {
        std::string_view first[2];
        std::size_t count = 99;
        EXPECT_EQ(vesk::lr::plain_items(c.line, first, count), c.plain) << "[" << c.line << "]";
        ASSERT_EQ(count, c.want.size()) << "[" << c.line << "]";
        for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(first[k], c.want[k]) << "[" << c.line << "]";
        // The plain lines hold what items() gives.
        if (c.plain) {
            const V all = items(c.line);
            for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(all[k], c.want[k]);
        }
    }
}

TEST(FreeRead, RealItemsWithNonFiniteValues) {
    double v = 0;
    EXPECT_TRUE(vesk::lr::to_real_any("NaN", v));
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(vesk::lr::to_real_any("-Infinity", v));
    EXPECT_EQ(v, -HUGE_VAL);
    EXPECT_TRUE(vesk::lr::to_real_any("inf", v));
    EXPECT_EQ(v, HUGE_VAL);
    EXPECT_TRUE(vesk::lr::to_real_any("1.5d0", v));
    EXPECT_EQ(v, 1.5);
    EXPECT_FALSE(vesk::lr::to_real_any("nano", v));
    EXPECT_FALSE(vesk::lr::to_real_any("1e400", v));
}

TEST(FreeRead, LinesWithoutItemsArePassedOver) {
    vesk::lr::LineSource src("3  # count\n\n   \r\n4000 4100 1\r\n\t\n4200,4300,0.5\n");
    V it;
    ASSERT_TRUE(src.next_items(it));
    EXPECT_EQ(it, (V{"3", "#", "count"}));
    EXPECT_EQ(src.line_number(), 1);
    ASSERT_TRUE(src.next_items(it));
    EXPECT_EQ(it, (V{"4000", "4100", "1"}));
    EXPECT_EQ(src.line_number(), 4);
    ASSERT_TRUE(src.next_items(it));
    EXPECT_EQ(it, (V{"4200", "4300", "0.5"}));
    EXPECT_EQ(src.line_number(), 6);
    EXPECT_FALSE(src.next_items(it));
    EXPECT_TRUE(it.empty());
    EXPECT_TRUE(src.at_end());
}

TEST(FreeRead, RawLinesKeepTheirText) {
    vesk::lr::LineSource src("a b  \r\n\nlast");  // no line end after the last line
    std::string line;
    ASSERT_TRUE(src.next_line(line));
    EXPECT_EQ(line, "a b  ");
    ASSERT_TRUE(src.next_line(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(src.next_line(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(src.next_line(line));
    EXPECT_EQ(src.line_number(), 3);
    // The same lines as views into the text.
    vesk::lr::LineSource views("a b  \r\n\nlast");
    std::string_view view;
    for (std::string_view want : {"a b  ", "", "last"}) {
        ASSERT_TRUE(views.next_line(view));
        EXPECT_EQ(view, want);
    }
    EXPECT_FALSE(views.next_line(view));
    EXPECT_EQ(views.line_number(), 3);
}

TEST(FreeRead, OneReadRunsOnAcrossLines) {
    // A base-library entry of seven values split over lines, then one with
    // more values than needed, then a name whose distance is on the next line.
    vesk::lr::LineSource src(
        "ssp/a.txt 1e9\n"
        "\n"
        "0.02 'NEW ZAMS', 1.0,\n"
        "0 0\n"
        "'ssp/b.txt' 2e9 0.004 X 0.9 0 0.4 extra values\n"
        "ngc1068.fits\n"
        "  14.4 further\n");
    V it;
    ASSERT_TRUE(src.read_items(7, it));
    EXPECT_EQ(it, (V{"ssp/a.txt", "1e9", "0.02", "NEW ZAMS", "1.0", "0", "0"}));
    EXPECT_EQ(src.line_number(), 4);
    ASSERT_TRUE(src.read_items(7, it));
    EXPECT_EQ(it, (V{"ssp/b.txt", "2e9", "0.004", "X", "0.9", "0", "0.4"}));
    ASSERT_TRUE(src.read_items(2, it));
    EXPECT_EQ(it, (V{"ngc1068.fits", "14.4"}));
    EXPECT_FALSE(src.read_items(1, it));
    EXPECT_TRUE(it.empty());
}

TEST(FreeRead, ReadThatMeetsTheEndKeepsWhatItFound) {
    vesk::lr::LineSource src("1 2\n3\n");
    V it;
    EXPECT_FALSE(src.read_items(4, it));
    EXPECT_EQ(it, (V{"1", "2", "3"}));
}

TEST(FreeRead, NullValuesAcrossLines) {
    // A comma that ends a line and one that opens the next enclose a null;
    // a line that opens with a comma after a value ending without one does not.
    vesk::lr::LineSource src("7,\n,8\n9\n,10\n");
    V it;
    ASSERT_TRUE(src.read_items(3, it));
    EXPECT_EQ(it, (V{"7", "", "8"}));
    ASSERT_TRUE(src.read_items(2, it));
    EXPECT_EQ(it, (V{"9", "10"}));
    double v = 0;
    EXPECT_FALSE(vesk::lr::to_real(V{"7", "", "8"}[1], v));  // a null is no number
}

TEST(FreeRead, MissingFileIsNotOpened) {
    EXPECT_FALSE(vesk::lr::LineSource::open("/nonexistent/dir/none.list").has_value());
}

}  // namespace
