// Products and table rows reach the disk before a run goes on: every file
// is synced before it takes its name, and the directory after. The system's
// fsync is watched here: this test program's own definition stands in for
// the C library's and hands each call on to it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/platform.h"
#include "testkit.h"

namespace {

struct SyncEvent {
    std::string path;     // what the descriptor names
    bool target_existed;  // whether the watched product had its name then
};
std::vector<SyncEvent> events;
std::string watched;
// The other tests of this program sync from several threads at once.
std::mutex events_lock;

std::string path_of(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    {
        const std::lock_guard<std::mutex> hold(events_lock);
        events.push_back({path_of(fd), !watched.empty() && std::filesystem::exists(watched)});
    }
    return real != nullptr ? real(fd) : 0;
}

namespace vesk {
namespace {

namespace fs = std::filesystem;

// The index of the first event on a path that satisfies pick, or -1.
template <class Pick>
int first_event(Pick pick) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (pick(events[i])) return static_cast<int>(i);
    return -1;
}

TEST(PlatformDurability, FilesAreOnTheDiskBeforeTheirNames) {
    testkit::TempDir dir;
    const std::string here = fs::canonical(dir.path()).string();
    struct Case {
        const char* name;
        bool (*write)(const std::string&);
    };
    const Case cases[] = {
        {"written.fits", [](const std::string& p) { return platform::write_atomic(p, "content"); }},
        {"published.cfg",
         [](const std::string& p) { return platform::publish_new(p, "content") == platform::NewFile::Created; }},
    };
    for (const Case& c : cases) {
        events.clear();
        watched = here + "/" + c.name;
        ASSERT_TRUE(c.write(watched)) << c.name;
        const int temp =
            first_event([&](const SyncEvent& e) { return e.path.rfind(here + "/." + c.name + ".tmp.", 0) == 0; });
        ASSERT_GE(temp, 0) << c.name << ": the temporary file was never synced";
        EXPECT_FALSE(events[static_cast<std::size_t>(temp)].target_existed) << c.name << ": synced after the rename";
        const int d = first_event([&](const SyncEvent& e) { return e.path == here && e.target_existed; });
        EXPECT_GT(d, temp) << c.name << ": the directory was not synced after the name was given";
    }
    watched.clear();
}

TEST(PlatformDurability, TableRowsAreSyncedWhenAppended) {
    testkit::TempDir dir;
    const std::string table = fs::canonical(dir.path()).string() + "/table.txt";
    events.clear();
    ASSERT_EQ(platform::append_whole(table, "row 1\n"), 0);
    EXPECT_GE(first_event([&](const SyncEvent& e) { return e.path == table; }), 0);
    EXPECT_EQ(testkit::slurp(table), "row 1\n");
}

}  // namespace
}  // namespace vesk
