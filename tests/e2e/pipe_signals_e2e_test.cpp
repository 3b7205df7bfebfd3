// A copy whose output goes into a pipe that nobody reads any more (the
// output piped into head), or that is ended by SIGQUIT, leaves no lock, no
// temporary file and no placeholder of a spectrum it had not finished, and
// ends with the signal, never with the status of success.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_dir.h"
#include "testkit.h"

namespace {

using vesk::e2e::RunDir;
using vesk::e2e::text_spectrum;
using vesk::e2e::vesk;
using vesk::testkit::slurp;
using vesk::testkit::spit;
namespace fs = std::filesystem;

const std::string kForeignLock = "    host elsewhere, pid 1, 2020/1/1 -- 0:0:0:0\n";

// The program on one spectrum, its output into the pipe end `out` (or the
// file out.txt when -1), its error stream into err.txt; no core file.
pid_t start(int out) {
    const std::string cmd = "exec " + vesk("-i spec.txt -b lib.txt -v 0") + " 2> err.txt < /dev/null" +
                            (out < 0 ? " > out.txt" : "");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (out >= 0) ::dup2(out, STDOUT_FILENO);
        const struct rlimit no_core {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        for (int sig : {SIGPIPE, SIGQUIT}) ::signal(sig, SIG_DFL);   // whatever the test runner set
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Waits until the copy has claimed the spectrum and is well into its wait
// for the plot lock a dead copy left.
bool claimed_and_waiting() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists("spec.txt.VESK.ascii")) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

// Lock files and temporary files in the working directory.
std::vector<std::string> locks_and_temporaries() {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().extension() == ".lock" || e.path().filename().string().find(".tmp.") != std::string::npos)
            v.push_back(e.path().filename().string());
    return v;
}

using PipeSignals = RunDir;

// The reader of the output goes away while the copy waits for the plot lock;
// the copy then takes the lock and writes into the pipe (the damaged plot
// configuration is reported at once): it dies of SIGPIPE holding its own
// lock and its placeholder, and takes both with it.
TEST_F(PipeSignals, OutputIntoAClosedPipeEndsTheCopyClean) {
    spit("spec.txt", text_spectrum(60));
    spit("PLOT.config", "not a plot configuration\n");
    spit("PLOT.config.lock", kForeignLock);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = start(fds[1]);
    ::close(fds[1]);
    const bool waiting = claimed_and_waiting();
    ::close(fds[0]);                   // the reader stops
    fs::remove("PLOT.config.lock");    // the other copy is done
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(waiting) << slurp("err.txt");
    ASSERT_TRUE(WIFSIGNALED(st)) << st << slurp("err.txt");
    EXPECT_EQ(WTERMSIG(st), SIGPIPE);
    EXPECT_FALSE(fs::exists("spec.txt.VESK.ascii"));
    EXPECT_EQ(locks_and_temporaries(), std::vector<std::string>{});
}

// SIGQUIT (and SIGPIPE sent by hand) while waiting on a dead copy's plot
// lock: the copy's own placeholder goes, the lock it does not own stays.
TEST_F(PipeSignals, QuitRemovesItsOwnPlaceholderOnly) {
    for (int sig : {SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(sig);
        spit("spec.txt", text_spectrum(60));
        spit("PLOT.config.lock", kForeignLock);
        const pid_t pid = start(-1);
        const bool waiting = claimed_and_waiting();
        ::kill(pid, sig);
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(waiting) << slurp("out.txt");
        ASSERT_TRUE(WIFSIGNALED(st)) << st << slurp("out.txt");
        EXPECT_EQ(WTERMSIG(st), sig);
        EXPECT_FALSE(fs::exists("spec.txt.VESK.ascii"));
        EXPECT_EQ(slurp("PLOT.config.lock"), kForeignLock);
        fs::remove("PLOT.config.lock");
        fs::remove("spec.txt.VESK.ascii");   // each signal on its own
        EXPECT_EQ(locks_and_temporaries(), std::vector<std::string>{});
    }
}

}  // namespace
