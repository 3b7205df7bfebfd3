// Publishing a file that must not exist yet: whole or not at all, and never
// over a file that is there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "testkit.h"

namespace vesk {
namespace {

using platform::NewFile;

std::size_t entries(const std::string& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(PlatformPublish, CreatesOnceAndNeverReplaces) {
    testkit::TempDir dir;
    EXPECT_EQ(platform::publish_new("d.cfg", "first\n"), NewFile::Created);
    EXPECT_EQ(platform::publish_new("d.cfg", "second\n"), NewFile::Existed);
    EXPECT_EQ(testkit::slurp("d.cfg"), "first\n");
    EXPECT_EQ(entries("."), 1u);  // no temporary left behind
    EXPECT_EQ(platform::publish_new("missing/dir/d.cfg", "x"), NewFile::Failed);
    EXPECT_EQ(platform::publish_new("", "x"), NewFile::Failed);
}

// Copies racing for the same default: exactly one writes it, the file holds
// one whole content, and no temporary remains.
TEST(PlatformPublish, RacingWritersLeaveOneWholeFile) {
    testkit::TempDir dir;
    const std::string a(200000, 'a'), b(200000, 'b');
    for (int round = 0; round < 20; ++round) {
        const std::string name = "race" + std::to_string(round) + ".cfg";
        NewFile ra{}, rb{};
        std::thread t1([&] { ra = platform::publish_new(name, a); });
        std::thread t2([&] { rb = platform::publish_new(name, b); });
        t1.join();
        t2.join();
        EXPECT_EQ((ra == NewFile::Created) + (rb == NewFile::Created), 1) << round;
        const std::string got = testkit::slurp(name);
        EXPECT_TRUE(got == a || got == b) << round;
    }
    EXPECT_EQ(entries("."), 20u);
}

}  // namespace
}  // namespace vesk
