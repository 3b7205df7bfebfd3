#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <chrono>
#include <filesystem>
#include <limits>
#include <random>
#include <set>

#include "common/array1.h"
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

// A product whose own name is legal gets a temporary name beside it however
// long its name is: the temporary borrows as much of the name as fits (never
// half a character), stays unique, and is renamed into place.
TEST(Platform, LongestProductNamesStillGetATemporary) {
    testkit::TempDir dir;
    const std::string accented = "\xc3\xa9";  // two bytes
    std::string wide;
    while (wide.size() + accented.size() <= 255) wide += accented;
    std::set<std::string> products;
    for (const std::string& name :
         {std::string(243, 'p'), std::string(244, 'q'), std::string(250, 'r'), std::string(255, 's'), wide}) {
        SCOPED_TRACE(name.size());
        AtomicFile a(name), b(name);
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE(b.ok());
        EXPECT_NE(a.temp_path(), b.temp_path());
        for (const AtomicFile* f : {&a, &b}) {
            const std::string temp = std::filesystem::path(f->temp_path()).filename().string();
            EXPECT_LE(temp.size(), 255u);
            ASSERT_EQ(temp.front(), '.');
            const std::size_t tail = temp.rfind(".tmp.");
            ASSERT_EQ(tail, temp.size() - 11);
            const std::string borrowed = temp.substr(1, tail - 1);
            EXPECT_EQ(name.compare(0, borrowed.size(), borrowed), 0);
            EXPECT_EQ(borrowed.size() % (name == wide ? 2 : 1), 0u);
        }
        b.discard();
        testkit::spit(a.temp_path(), "product");
        EXPECT_TRUE(a.commit());
        EXPECT_TRUE(platform::write_atomic(name, "again"));
        EXPECT_EQ(testkit::slurp(name), "again");
        products.insert(name);
    }
    std::set<std::string> listed;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) listed.insert(e.path().filename().string());
    EXPECT_EQ(listed, products);  // no temporary left
}

// Names given by users are read, appended to and written as plain files
// only: a directory, a pipe or a device is refused at once, never waited on.
TEST(Platform, OnlyPlainFilesAreReadOrAppendedTo) {
    testkit::TempDir dir;
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    std::filesystem::create_directory("sub");
    testkit::spit("plain", "a\nb\n");
    std::filesystem::create_symlink("plain", "link");
    std::string text = "untouched";
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : {"pipe", "sub", "/dev/null", "absent"}) {
        EXPECT_FALSE(platform::read_file(name, text)) << name;
        EXPECT_EQ(text, "untouched") << name;
        EXPECT_FALSE(platform::is_regular_file(name)) << name;
    }
    EXPECT_FALSE(platform::append_text("pipe", "x\n"));
    EXPECT_FALSE(platform::append_text("sub", "x\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(platform::read_file("link", text));
    EXPECT_EQ(text, "a\nb\n");
    EXPECT_TRUE(platform::is_regular_file("link"));
    EXPECT_TRUE(platform::append_text("link", "c\n"));
    EXPECT_EQ(testkit::slurp("plain"), "a\nb\nc\n");
}

// A part of a file read in pieces: from a byte on, for a length or to the
// end, with the identity of the file it came from.
TEST(Platform, ReadPiecesReadsTheAskedPart) {
    testkit::TempDir dir;
    std::string big(3 << 20, 'x');  // more than one piece
    for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>('a' + i / 1000 % 26);
    testkit::spit("big", big);
    std::filesystem::create_symlink("big", "link");
    struct Case {
        std::int64_t from, length;
        std::string want;
    };
    const Case cases[] = {{0, -1, big},
                          {1000, 5, big.substr(1000, 5)},
                          {(1 << 20) - 2, (1 << 20) + 4, big.substr((1 << 20) - 2, (1 << 20) + 4)},
                          {static_cast<std::int64_t>(big.size()) - 3, -1, big.substr(big.size() - 3)},
                          {static_cast<std::int64_t>(big.size()) + 10, -1, ""},
                          {5, 0, ""}};
    platform::FileId first, id;
    for (const Case& c : cases) {
        std::string got;
        EXPECT_EQ(platform::read_pieces(
                      "big", [&](std::string_view p) { got.append(p); }, c.from, c.length, &id),
                  0);
        EXPECT_TRUE(got == c.want) << c.from << " " << c.length << ": " << got.size() << " bytes";
        if (c.from == 0 && c.length < 0) first = id;
        EXPECT_TRUE(id == first);
    }
    EXPECT_EQ(platform::read_pieces(
                  "link", [](std::string_view) {}, 0, 1, &id),
              0);
    EXPECT_TRUE(id == first);  // the file a link leads to
    testkit::spit("other", "a");
    EXPECT_EQ(platform::read_pieces(
                  "other", [](std::string_view) {}, 0, -1, &id),
              0);
    EXPECT_FALSE(id == first);
    EXPECT_EQ(platform::read_pieces("absent", [](std::string_view) {}), ENOENT);
}

// A write that cannot be completed (here: the file-size limit) leaves no
// half-written lock, placeholder or product behind.
TEST(Platform, FailedWritesLeaveNothingHalfWritten) {
    testkit::TempDir dir;
    testkit::spit("p.fits", "old");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(100, 'x');
    const bool excl = platform::create_exclusive("x.lock", big);
    const bool atomic = platform::write_atomic("p.fits", big);
    const auto published = platform::publish_new("d.cfg", big);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(excl);
    EXPECT_FALSE(platform::exists("x.lock"));
    EXPECT_FALSE(atomic);
    EXPECT_EQ(testkit::slurp("p.fits"), "old");
    EXPECT_EQ(published, platform::NewFile::Failed);
    EXPECT_FALSE(platform::exists("d.cfg"));
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) { (void)e; ++n; }
    EXPECT_EQ(n, 1);  // p.fits alone: no temporary remains
}

// New files get the permissions the user's file-creation mask gives, like
// the files of any other program, whichever way they are written.
TEST(Platform, NewFilesFollowTheCreationMask) {
    testkit::TempDir dir;
    const mode_t old = ::umask(027);
    EXPECT_TRUE(platform::write_atomic("a.fits", "a"));
    EXPECT_TRUE(platform::create_exclusive("b.lock", "b"));
    EXPECT_TRUE(platform::append_text("c.LOG", "c"));
    EXPECT_EQ(platform::publish_new("d.cfg", "d"), platform::NewFile::Created);
    ::umask(old);
    for (const char* name : {"a.fits", "b.lock", "c.LOG", "d.cfg"}) {
        struct stat st {};
        ASSERT_EQ(::stat(name, &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    }
}

// A copy ended by a signal removes what it registered (a lock it holds, a
// temporary file it is writing), never a file that took the place of one
// it created or that it never registered, and then dies of that signal.
// A signal that comes while a file is created and registered waits until
// both are done, so no file escapes the registry.
TEST(Platform, SignalRemovesRegisteredFilesThenEndsTheProcess) {
    testkit::TempDir dir;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(sig);
        std::filesystem::remove_all("w");
        std::filesystem::create_directory("w");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(sig, SIG_DFL);   // whatever the test runner set
            const struct rlimit no_core {0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);   // SIGQUIT would write one
            platform::install_signal_cleanup();
            int ticket = -1;
            platform::create_registered("w/replaced.ascii", "placeholder\n", platform::Cleanup::RemoveIfSame, ticket);
            platform::write_atomic("w/replaced.ascii", "product\n");   // a product took its place
            auto* product = new platform::AtomicFile("w/product.fits");
            testkit::spit("w/temp_name", product->temp_path());
            testkit::spit("w/mine.txt", "never registered\n");
            {
                platform::SignalHold hold;
                ::raise(sig);   // held back until the lock below is made and registered
                platform::create_registered("w/held.lock", "lock\n", platform::Cleanup::RemoveIfSame, ticket);
                testkit::spit("w/after_raise.txt", "");
            }
            ::_exit(0);   // not reached: the signal ends the process
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st));
        EXPECT_EQ(WTERMSIG(st), sig);
        EXPECT_TRUE(platform::exists("w/after_raise.txt"));
        EXPECT_FALSE(platform::exists("w/held.lock"));
        const std::string temp = testkit::slurp("w/temp_name");
        ASSERT_FALSE(temp.empty());
        EXPECT_FALSE(platform::exists(temp));
        EXPECT_EQ(testkit::slurp("w/replaced.ascii"), "product\n");
        EXPECT_TRUE(platform::exists("w/mine.txt"));
    }
}

// Why a file could not be created: "taken" apart from every other reason.
TEST(Platform, CreateExclusiveTellsWhy) {
    testkit::TempDir dir;
    EXPECT_EQ(platform::create_exclusive_status("a.lock", "x"), 0);
    EXPECT_EQ(platform::create_exclusive_status("a.lock", "y"), EEXIST);
    EXPECT_EQ(platform::create_exclusive_status("no/such/dir/a.lock", "x"), ENOENT);
    EXPECT_EQ(platform::create_exclusive_status(std::string(300, 'n'), "x"), ENAMETOOLONG);
    EXPECT_EQ(platform::error_text(ENOENT), "No such file or directory");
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

// The run's generator hands out, single or in blocks of any length, exactly
// the reals of std::mt19937_64 (top 53 bits), from the integer seed and from
// seed vectors, and a seed in the middle of a block starts the new stream
// at once (nothing drawn before it comes out after it).
TEST(Platform, DrawsAreThoseOfTheStandardEngineAcrossBlocksAndReseeds) {
    auto real = [](std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1.0p-53; };
    std::mt19937_64 ref;
    std::vector<double> got;
    // Single draws and blocks of lengths that cross the engine's 312-word
    // regeneration at every offset; returns the first mismatch or -1.
    auto compare = [&](long total) {
        long k = 0, step = 0;
        while (k < total) {
            const std::size_t n = static_cast<std::size_t>((step * 37) % 701);
            ++step;
            got.resize(std::max<std::size_t>(n, 1));
            if (n == 0)
                got[0] = platform::random_number();
            else
                platform::random_numbers(got.data(), n);
            for (std::size_t i = 0; i < got.size(); ++i, ++k)
                if (got[i] != real(ref)) return k;
        }
        return -1L;
    };
    const std::int64_t seeds[] = {0, 1, 7, 5489, -1, 4242, 1LL << 40, std::numeric_limits<std::int64_t>::min()};
    for (std::int64_t s : seeds) {
        platform::random_seed(s);
        ref.seed(static_cast<std::uint64_t>(s));
        EXPECT_EQ(compare(s == 7 ? 4'000'000 : 100'000), -1) << "seed " << s;
        // A reseed in the middle of a block.
        (void)platform::random_number();
        platform::random_seed(s + 1);
        ref.seed(static_cast<std::uint64_t>(s + 1));
        EXPECT_EQ(compare(1000), -1) << "reseed " << s + 1;
    }
    const std::vector<std::vector<std::int32_t>> vectors = {
        {}, {0}, {1, 2, 3}, {-5, 2147483647, -2147483647 - 1, 12}, std::vector<std::int32_t>(624, 9)};
    for (const auto& v : vectors) {
        (void)platform::random_number();
        platform::random_seed_vector(v);
        std::vector<std::uint32_t> u(v.begin(), v.end());
        std::seed_seq q(u.begin(), u.end());
        ref.seed(q);
        EXPECT_EQ(compare(300'000), -1) << "vector of " << v.size();
    }
}

// Matrices of every size start on a cache line; large ones on a large page
// boundary, whole and writable, and copies and resizes keep their values.
TEST(Platform, LargeArraysAreAlignedWholeAndKeepTheirValues) {
    for (std::size_t rows : {std::size_t{3}, std::size_t{1000}, std::size_t{70000}}) {
        Mat1<double> m(rows, 5, 1.5);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data()) % 64, 0u) << rows;
        if (rows * 5 * sizeof(double) >= platform::kLargePage && platform::large_pages()) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data()) % platform::kLargePage, 0u) << rows;
        }
        m(static_cast<std::ptrdiff_t>(rows), 5) = -2.0;
        const Mat1<double> copy = m;
        EXPECT_EQ(copy(1, 1), 1.5);
        EXPECT_EQ(copy(static_cast<std::ptrdiff_t>(rows), 5), -2.0);
        m.resize(rows, 7, 0.25);
        EXPECT_EQ(m(static_cast<std::ptrdiff_t>(rows), 7), 0.25);
    }
    // A size that is no whole number of pages: every byte asked for is usable.
    const std::size_t bytes = platform::kLargePage + 12345;
    char* p = static_cast<char*>(platform::map_large(bytes));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % platform::kLargePage, 0u);
    std::fill(p, p + bytes, 'x');
    EXPECT_EQ(p[bytes - 1], 'x');
    platform::unmap_large(p, bytes);
}

}  // namespace
}  // namespace vesk
