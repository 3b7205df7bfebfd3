// Copies of the program stopped by a signal: a copy ended by SIGINT,
// SIGTERM or SIGHUP leaves no lock, no temporary file and no placeholder of
// a spectrum it had not finished, so the next run treats that spectrum.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "run_dir.h"
#include "testkit.h"

namespace {

using vesk::e2e::RunDir;
using vesk::e2e::text_spectrum;
using vesk::e2e::vesk;
using vesk::testkit::run;
using vesk::testkit::RunResult;
using vesk::testkit::slurp;
using vesk::testkit::spit;

// Starts the program in the background, its output into `out`; the process
// id is the program's own (the shell replaces itself).
pid_t start(const std::string& args, const std::string& out) {
    const std::string cmd = "exec " + vesk(args) + " > '" + out + "' 2>&1 < /dev/null";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return st;
}

// Polls until the condition holds (true) or the time runs out (false).
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Files no copy may leave behind: lock files, temporary files, and run
// logs it made and never wrote into.
std::vector<std::string> leftovers() {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".lock" || name.find(".tmp.") != std::string::npos ||
            name.rfind(".grfont", 0) == 0 || (name.rfind("VESK_", 0) == 0 && std::filesystem::file_size(e.path()) == 0))
            v.push_back(name);
    }
    return v;
}

using Signals = RunDir;

// A copy waiting on the plot lock another (dead) copy left is stopped:
// the placeholder it had just written goes, the lock it does not own stays,
// and it dies of the signal.
TEST_F(Signals, StoppedWhileWaitingRemovesItsOwnPlaceholderOnly) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        spit("spec.txt", text_spectrum(60));
        spit("PLOT.config.lock", "    host elsewhere, pid 1, 2020/1/1 -- 0:0:0:0\n");
        const pid_t pid = start("-i spec.txt -b lib.txt -v 0", "out.txt");
        ASSERT_TRUE(eventually([] { return std::filesystem::exists("spec.txt.VESK.ascii"); })) << slurp("out.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // well into the wait
        ASSERT_EQ(::kill(pid, sig), 0);
        const int st = wait_for(pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << st;
        EXPECT_EQ(WTERMSIG(st), sig);
        EXPECT_FALSE(std::filesystem::exists("spec.txt.VESK.ascii"));
        EXPECT_EQ(slurp("PLOT.config.lock"), "    host elsewhere, pid 1, 2020/1/1 -- 0:0:0:0\n");
        std::filesystem::remove("PLOT.config.lock");
        EXPECT_TRUE(leftovers().empty());
    }
}

// A limit on the size of a file (ulimit -f) that a write passes: the
// write fails and is reported like any other failed write, and the run
// ends by its own rules, not killed by the signal that the limit raises
// (which left the plot lock, the placeholder and the temporary behind).
TEST_F(Signals, AFileSizeLimitIsAFailedWriteNotAKill) {
    spit("spec.txt", text_spectrum(60));
    const RunResult r = run("ulimit -f 200; " + vesk("-i spec.txt -b lib.txt -v 0"));  // the font description is larger
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("    ... file: grfont.txt\n    ... reason: File too large\n"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists("spec.txt.VESK.ascii"));
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// Four copies on one list, one stopped by SIGTERM while they work: the
// spectra it left unfinished carry no placeholder, so a later run treats
// exactly those, and in the end every spectrum has been treated once.
TEST_F(Signals, RerunTreatsWhatAStoppedCopyLeftUnfinished) {
    const int kSpectra = 60, kCopies = 4;
    std::string list;
    for (int i = 1; i <= kSpectra; ++i) {
        spit("s" + std::to_string(i) + ".txt", text_spectrum(4000, 0.5));
        list += "s" + std::to_string(i) + ".txt\n";
    }
    spit("list.txt", list);
    auto placeholders = [&] {
        std::set<std::string> done;
        for (int i = 1; i <= kSpectra; ++i)
            if (std::filesystem::exists("s" + std::to_string(i) + ".txt.VESK.ascii"))
                done.insert("s" + std::to_string(i) + ".txt.VESK");
        return done;
    };
    std::vector<pid_t> pids;
    for (int c = 0; c < kCopies; ++c) pids.push_back(start("-l list.txt -b lib.txt -v 0", "out" + std::to_string(c)));
    ASSERT_TRUE(eventually([&] { return placeholders().size() >= 8; }));
    ASSERT_EQ(::kill(pids[0], SIGTERM), 0);
    const int killed = wait_for(pids[0]);
    EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGTERM) << killed;
    for (int c = 1; c < kCopies; ++c) {
        const int st = wait_for(pids[static_cast<std::size_t>(c)]);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3) << slurp("out" + std::to_string(c));
    }
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();

    const std::set<std::string> before = placeholders();
    RunResult r = run(vesk("-l list.txt -b lib.txt -v 0"));
    std::set<std::string> treated;
    const std::regex claim(R"(    \.\.\. arq_outs: (s\d+\.txt\.VESK)\n    \.\.\. IsSkipOn: 1\n    \.\.\. filexist: F\n)");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), claim), end; it != end; ++it) treated.insert((*it)[1]);
    EXPECT_EQ(r.status, treated.empty() ? 0 : 3);
    for (const auto& name : treated) EXPECT_EQ(before.count(name), 0u) << name << " was done already";
    EXPECT_EQ(before.size() + treated.size(), static_cast<std::size_t>(kSpectra));
    EXPECT_EQ(placeholders().size(), static_cast<std::size_t>(kSpectra));
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
