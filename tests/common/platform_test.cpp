#include <gtest/gtest.h>

#include <set>

#include "common/platform.h"
#include "testkit.h"

namespace vesk {
namespace {

using platform::AtomicFile;

TEST(Platform, CreateOnlyIfAbsent) {
    testkit::TempDir dir;
    EXPECT_TRUE(platform::create_exclusive("x.lock", "first"));
    EXPECT_FALSE(platform::create_exclusive("x.lock", "second"));
    EXPECT_EQ(testkit::slurp("x.lock"), "first");
    EXPECT_TRUE(platform::exists("x.lock"));
    EXPECT_TRUE(platform::remove_file("x.lock"));
    EXPECT_FALSE(platform::exists("x.lock"));
    EXPECT_TRUE(platform::remove_file("x.lock"));  // absent is not an error
}

TEST(Platform, AtomicFileReplacesOnlyOnCommit) {
    testkit::TempDir dir;
    testkit::spit("p.fits", "old");
    {
        AtomicFile f("p.fits");
        ASSERT_TRUE(f.ok());
        testkit::spit(f.temp_path(), "half");
    }  // dropped without commit
    EXPECT_EQ(testkit::slurp("p.fits"), "old");
    {
        AtomicFile f("p.fits");
        testkit::spit(f.temp_path(), "new");
        EXPECT_TRUE(f.commit());
    }
    EXPECT_EQ(testkit::slurp("p.fits"), "new");
    EXPECT_TRUE(platform::write_atomic("q.txt", "abc"));
    EXPECT_EQ(testkit::slurp("q.txt"), "abc");
    // nothing else is left in the directory
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) { (void)e; ++n; }
    EXPECT_EQ(n, 2);
}

TEST(Platform, ElapsedSurvivesAWrap) {
    EXPECT_DOUBLE_EQ(platform::elapsed_seconds(1000, 3500, 1000), 2.5);
    EXPECT_DOUBLE_EQ(platform::elapsed_seconds(2147483000, 352, 1000), 1.0);
}

TEST(Platform, RandomIsUniformInUnitIntervalAndRepeatsWithTheSeed) {
    platform::random_seed(42);
    std::vector<double> a;
    for (int i = 0; i < 1000; ++i) a.push_back(platform::random_number());
    platform::random_seed(42);
    double sum = 0;
    for (int i = 0; i < 1000; ++i) {
        double r = platform::random_number();
        EXPECT_EQ(r, a[static_cast<std::size_t>(i)]);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        sum += r;
    }
    EXPECT_NEAR(sum / 1000, 0.5, 0.05);
}

}  // namespace
}  // namespace vesk
