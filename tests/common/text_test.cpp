/*
 * Checks the text helpers on literal strings, with lengths counted in characters, so the two-byte
 * λ is one.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace vesk {
namespace {

TEST(Text, TrimAndFirstWord) {
    EXPECT_EQ(trim("  a b  "), "a b");
    EXPECT_EQ(first_word("  base/list.txt  extra"), "base/list.txt");
    EXPECT_EQ(first_word(""), "");
}

TEST(Text, WidthsCountCharacters) {
    EXPECT_EQ(char_count("λ"), 1u);
    // The message has 32 characters before the @, so six of them reach 38.
    EXPECT_EQ(msg38("[StatsReNorm] λ is out of range @"), "[StatsReNorm] λ is out of range @@@@@@");
    EXPECT_EQ(pad_left("♪", 3), "  ♪");
    EXPECT_TRUE(is_none("NONE  "));
    EXPECT_FALSE(is_none("none.txt"));
}

}  // namespace
}  // namespace vesk
