#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "numeric/timers.h"
#include "run/locks.h"
#include "run/main_program.h"
#include "run/output_name.h"
#include "run/skip_check.h"
#include "run/spectrum_outcome.h"
#include "run/verbosity.h"
#include "testkit.h"

namespace vesk {
namespace {

constexpr LockPolicy kQuick{5, std::chrono::microseconds(0)};

TEST(OutputName, TableOfNamesAndSuffixes) {
    struct Case { const char* name; const char* suffix; const char* outs; };
    const Case cases[] = {
        {"gal01.fits", "NONE", "gal01.fits.VESK"},
        {"gal01.fits", "", "gal01.fits.VESK"},
        {"gal01.fits", "run2", "gal01.fits.run2"},
        {"gal01.fits", "_run2_", "gal01.fits_run2"},
        {"gal01.fits", "_", "gal01.fits.VESK"},
        {"gal01.fits", ".x.", "gal01.fits.x"},
        {"gal01_", "run2", "gal01.run2"},
        {"dir/gal02.txt  extra", "NONE", "dir/gal02.txt.VESK"},
    };
    for (const Case& c : cases) EXPECT_EQ(output_base_name(c.name, c.suffix), c.outs) << c.name << " " << c.suffix;
    // normalising twice changes nothing
    for (const char* s : {"run2", "_run2_", "_", ".x."})
        EXPECT_EQ(normalised_suffix(normalised_suffix(s)), normalised_suffix(s));
}

TEST(Verbosity, LevelTable) {
    struct Case { int level; int f[6]; };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},  {1, {1, 0, 0, 0, 0, 0}},  {2, {0, 1, 0, 0, 0, 0}},   {3, {1, 1, 0, 0, 0, 0}},
        {4, {0, 0, 1, 0, 0, 0}},  {5, {1, 0, 1, 0, 0, 0}},  {6, {0, 1, 1, 0, 0, 0}},   {7, {1, 1, 1, 0, 0, 0}},
        {8, {1, 1, 1, 1, 0, 0}},  {9, {1, 1, 1, 1, 1, 0}},  {10, {1, 1, 1, 1, 1, 1}},  {11, {0, 0, 0, 0, 0, 0}},
        {-999, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        int v[6] = {1, 1, 1, 1, 1, 1};
        verbositymode(v[0], v[1], v[2], v[3], v[4], v[5], 1, c.level);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k], c.f[k]) << "level " << c.level << " flag " << k + 1;
    }
    int v[6] = {1, 0, 1, 0, 1, 0};
    verbositymode(v[0], v[1], v[2], v[3], v[4], v[5], 0, 10);  // a skipped spectrum keeps its flags
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[0], 1);
}

TEST(Locks, SingleLockIsExclusiveAndReleasedOnEveryPath) {
    testkit::TempDir dir;
    reset_run_state();
    {
        HeldLock a = take_plot_lock("PLOT.config.lock", kQuick);
        ASSERT_TRUE(a.held());
        EXPECT_TRUE(platform::exists("PLOT.config.lock"));
        HeldLock b = take_plot_lock("PLOT.config.lock", kQuick);  // held by "another copy"
        EXPECT_FALSE(b.held());
    }
    EXPECT_FALSE(platform::exists("PLOT.config.lock"));  // released when the holder goes away
    // a stale lock this copy did not create is never deleted
    testkit::spit("VESK.config.lock", "");
    mv.arq_conf = "VESK.config";
    mv.fverbose = 0;
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        take_config_lock("VESK.config.lock", kQuick);
    } catch (const RunEnded& e) {
        status = e.status;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(status, 0);
    EXPECT_EQ(out,
              "    ... Something went wrong with configuration file\n"
              "    ... Verify if .lock file exists in the directory\n"
              "    ... Remove it before starting the runs with VESK\n"
              "    ... Original configuration file: VESK.config\n"
              "    ... Clues on the locked file: VESK.config.lock\n");
    EXPECT_TRUE(platform::exists("VESK.config.lock"));
}

TEST(Locks, ConfigLockTalksAtReadingLevels) {
    testkit::TempDir dir;
    reset_run_state();
    mv.fverbose = 3;
    testing::internal::CaptureStdout();
    HeldLock l = take_config_lock("c.lock", kQuick);
    release_config_lock(l);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    ... Opening lock config file\n    ... Closing lock config file\n");
    EXPECT_FALSE(platform::exists("c.lock"));
}

TEST(Locks, TablePairIsTakenWholeOrNotAtAll) {
    testkit::TempDir dir;
    reset_run_state();
    platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
    testkit::spit("B.table.lock", "other");  // another copy holds only the second table
    testing::internal::CaptureStdout();
    try {
        take_table_locks("A.table.lock", "B.table.lock", "./gal01.VESK_1D.fits", kQuick);
        FAIL() << "expected the run to end";
    } catch (const RunEnded& e) {
        EXPECT_NE(e.status, 0);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(platform::exists("A.table.lock"));  // never held alone
    EXPECT_EQ(testkit::slurp("B.table.lock"), "other");
    EXPECT_NE(out.find("    ... Waiting locks stats file\n"), std::string::npos);
    EXPECT_NE(out.find("    ... Remove before VESK runs ...\n"), std::string::npos);

    platform::remove_file("B.table.lock");
    testing::internal::CaptureStdout();
    HeldPair p = take_table_locks("A.table.lock", "B.table.lock", "./gal01.VESK_1D.fits", kQuick);
    // one line: the product, then who holds the pair
    const std::regex line("    \\./gal01\\.VESK_1D\\.fits  host [^,\\n]+, pid " + std::to_string(::getpid()) +
                          ", 2024/3/7 -- 9:5:3:42\n");
    EXPECT_TRUE(std::regex_match(testkit::slurp("A.table.lock"), line)) << testkit::slurp("A.table.lock");
    EXPECT_EQ(testkit::slurp("B.table.lock"), testkit::slurp("A.table.lock"));
    mv.prolixon = 1;
    SystemClock(mv.strltr_b, mv.endltr_b, mv.rteltr_b);   // step b began
    release_table_locks(p);
    // the release shows the time taken since step b began
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(),
                                 std::regex("    \\.\\.\\. Opening locks stats file\n"
                                            "\n    \\[SystemClock\\]\n"
                                            "    Elapsed time: [0-9.]+ \\[s\\]\n"
                                            "    \\[SystemClock\\]\n"
                                            "    \\.\\.\\. Closing locks stats file\n")));
    EXPECT_FALSE(platform::exists("A.table.lock"));
    EXPECT_FALSE(platform::exists("B.table.lock"));
    platform::set_clock_for_tests(nullptr);
}

TEST(Locks, ManyContendersOneHolderAtATime) {
    testkit::TempDir dir;
    std::atomic<int> inside{0}, worst{0}, done{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([&] {
            for (int k = 0; k < 20; ++k) {
                HeldLock l = take_lock("x.lock", LockPolicy{100000, std::chrono::microseconds(50)}, [] {}, [] {});
                ASSERT_TRUE(l.held());
                int now = ++inside;
                worst = std::max(worst.load(), now);
                --inside;
                ++done;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(worst.load(), 1);
    EXPECT_EQ(done.load(), 160);
    EXPECT_FALSE(platform::exists("x.lock"));
}

// The id of a process of this host that has ended.
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return pid;
}

// A lock whose holder is a process of this host that no longer runs (a
// copy killed while it held the lock) is taken over at once, and a line on
// the terminal and in the run log names the dead holder. A holder that
// runs, or one on another host, is waited for and its file left alone.
TEST(Locks, AStaleLockOfThisHostIsTakenOverAtOnce) {
    testkit::TempDir dir;
    reset_run_state();
    mv.fcomment = "[MainVESKv.1]";
    mv.arqglogs = "run.LOG";
    const std::string dead = "host " + platform::host_name() + ", pid " + std::to_string(ended_process()) +
                             ", 2020/1/1 -- 0:0:0:0";
    const std::string said = "    [MainVESKv.1] stale lock taken over: x.lock (" + dead +
                             ": that process no longer runs)\n";
    struct Case {
        const char* what;
        std::string content;
        bool taken;
    } cases[] = {
        {"a dead holder of this host", "    " + dead + "\n", true},
        {"the same in a table lock, after the product", "    ./gal.VESK_1D.fits  " + dead + "\n", true},
        {"a holder that runs", "    host " + platform::host_name() + ", pid " + std::to_string(::getppid()) +
                                   ", 2020/1/1 -- 0:0:0:0\n", false},
        {"a holder on another host", "    host elsewhere.example, pid 1, 2020/1/1 -- 0:0:0:0\n", false},
        {"a holder that cannot be judged", "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::remove_file("run.LOG");
        testkit::spit("x.lock", c.content);
        testing::internal::CaptureStdout();
        HeldLock lock = take_lock("x.lock", LockPolicy{3, std::chrono::microseconds(0)}, [] {}, [] {}, lock_line());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lock.held(), c.taken);
        if (c.taken) {
            EXPECT_EQ(out, said);
            EXPECT_TRUE(testkit::slurp("run.LOG").starts_with(said + "    VESK - ")) << testkit::slurp("run.LOG");
            EXPECT_NE(testkit::slurp("x.lock").find("pid " + std::to_string(::getpid()) + ","), std::string::npos);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_EQ(testkit::slurp("x.lock"), c.content);
        }
        lock.release();
        platform::remove_file("x.lock");
    }

    // The table pair, both of its files left by the dead copy: taken at once.
    testkit::spit("A.table.lock", "    ./gal.VESK_1D.fits  " + dead + "\n");
    testkit::spit("B.table.lock", "    ./gal.VESK_1D.fits  " + dead + "\n");
    testing::internal::CaptureStdout();
    HeldPair pair = take_table_locks("A.table.lock", "B.table.lock", "./next.VESK_1D.fits", kQuick);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(pair.first.held() && pair.second.held());
    EXPECT_NE(out.find("stale lock taken over: A.table.lock"), std::string::npos) << out;
    EXPECT_NE(out.find("stale lock taken over: B.table.lock"), std::string::npos) << out;
    pair.first.release();
    pair.second.release();
}

// Several copies that find the same dead holder at once: one of them
// removes its file, and then they hold the lock one at a time; the take-over
// is said once. Repeated, the copies started together each time.
TEST(Locks, CopiesThatFindTheSameDeadHolderTakeTheLockInTurn) {
    testkit::TempDir dir;
    reset_run_state();
    mv.fcomment = "[MainVESKv.1]";
    mv.arqglogs = "run.LOG";
    constexpr int kRounds = 5, kCopies = 8;
    for (int round = 1; round <= kRounds; ++round) {
        testkit::spit("x.lock", "    host " + platform::host_name() + ", pid " + std::to_string(ended_process()) +
                                    ", 2020/1/1 -- 0:0:0:" + std::to_string(round) + "\n");
        std::vector<pid_t> copies;
        for (int c = 0; c < kCopies; ++c) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (!std::freopen("/dev/null", "w", stdout)) ::_exit(9);
                while (!platform::exists("go")) std::this_thread::sleep_for(std::chrono::microseconds(100));
                HeldLock lock =
                    take_lock("x.lock", LockPolicy{100000, std::chrono::microseconds(100)}, [] {}, [] {}, lock_line());
                if (!lock.held()) ::_exit(2);
                platform::append_text("inside.txt", "in " + std::to_string(::getpid()) + "\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                platform::append_text("inside.txt", "out " + std::to_string(::getpid()) + "\n");
                lock.release();
                std::fflush(stdout);
                ::_exit(0);
            }
            copies.push_back(pid);
        }
        testkit::spit("go", "");
        for (const pid_t pid : copies) {
            int st = 0;
            ASSERT_EQ(::waitpid(pid, &st, 0), pid);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        }
        platform::remove_file("go");
    }
    // Every "in" followed by the "out" of the same copy: never two inside.
    std::istringstream in(testkit::slurp("inside.txt"));
    std::string a, b;
    int pairs = 0;
    while (std::getline(in, a) && std::getline(in, b)) {
        ASSERT_TRUE(a.starts_with("in ")) << a;
        EXPECT_EQ(b, "out " + a.substr(3));
        ++pairs;
    }
    EXPECT_EQ(pairs, kRounds * kCopies);
    const std::string log = testkit::slurp("run.LOG");
    int said = 0;
    for (std::size_t k = log.find("stale lock taken over"); k != std::string::npos;
         k = log.find("stale lock taken over", k + 1))
        ++said;
    EXPECT_EQ(said, kRounds) << log;
    EXPECT_FALSE(platform::exists("x.lock"));
}

// A plot lock left by a copy that died: waited for once (here with a short
// policy), reported once with what the lock file holds, then tried only
// once per spectrum; the file itself is never touched.
TEST(Locks, StalePlotLockIsReportedOnceAndNotWaitedForAgain) {
    testkit::TempDir dir;
    reset_run_state();
    reset_spectrum_outcomes();
    mv.verbose1 = 1;
    mv.arq_plot = "PLOT.config";
    mv.arqglogs = "run.LOG";
    const std::string holder = "    host far, pid 1, 2020/1/1 -- 0:0:0:0\n";
    testkit::spit("PLOT.config.lock", holder);
    const std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                              "    ... Something went wrong with plot configuration file\n"
                              "    ... Verify if .lock file exists in the directory\n"
                              "    ... Remove it before starting the runs with VESK\n"
                              "    ... Original plot configuration file: PLOT.config\n"
                              "    ... Clues on the locked file: PLOT.config.lock\n"
                              "    ... Lock file holds: host far, pid 1, 2020/1/1 -- 0:0:0:0\n"
                              "    ... Going on with the plot configuration last read\n";
    testing::internal::CaptureStdout();
    HeldLock first = take_plot_lock("PLOT.config.lock", LockPolicy{200, std::chrono::microseconds(0)});
    EXPECT_FALSE(first.held());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    ... Opening lock plot file\n    ... Waiting lock plot file\n\n" + block);
    EXPECT_EQ(testkit::slurp("run.LOG").substr(0, block.size()), block);

    // the next spectrum: one try, no second report, no wait
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    HeldLock again = take_plot_lock("PLOT.config.lock", LockPolicy{100000, std::chrono::milliseconds(1)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n    ... Opening lock plot file\n    ... Waiting lock plot file\n");
    EXPECT_FALSE(again.held());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(testkit::slurp("PLOT.config.lock"), holder);

    // removed by the user: taken again, and the lock this copy makes says who holds it
    platform::remove_file("PLOT.config.lock");
    testing::internal::CaptureStdout();
    HeldLock taken = take_plot_lock("PLOT.config.lock", LockPolicy{5, std::chrono::microseconds(0)});
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(taken.held());
    EXPECT_TRUE(std::regex_match(testkit::slurp("PLOT.config.lock"),
                                 std::regex("    host [^,\n]+, pid " + std::to_string(::getpid()) + ", [0-9/]+ -- [0-9:]+\n")))
        << testkit::slurp("PLOT.config.lock");
    taken.release();
    EXPECT_FALSE(platform::exists("PLOT.config.lock"));
}

// A lock file that nobody holds but that cannot be made (its directory is
// missing here; read-only or full in the field) is no reason to wait out the
// attempts: the configuration lock ends the run at once saying why, the plot
// lock reports once, saying why, and the spectrum goes on.
TEST(Locks, ALockFileThatCannotBeMadeIsNotWaitedFor) {
    testkit::TempDir dir;
    reset_run_state();
    mv.arq_conf = "gone/VESK.config";
    mv.arq_plot = "PLOT.config";
    mv.arqglogs = "run.LOG";
    mv.fverbose = 1;
    mv.verbose1 = 1;
    const LockPolicy kLong{100000, std::chrono::milliseconds(1)};   // 100 s, were it waited out
    const auto start = std::chrono::steady_clock::now();

    testing::internal::CaptureStdout();
    int status = 0;
    try {
        take_config_lock("gone/VESK.config.lock", kLong);
    } catch (const RunEnded& e) {
        status = e.status;
    }
    EXPECT_EQ(status, kExitError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    ... Opening lock config file\n"
              "    ... Something went wrong with configuration file\n"
              "    ... Verify if .lock file exists in the directory\n"
              "    ... Remove it before starting the runs with VESK\n"
              "    ... Original configuration file: gone/VESK.config\n"
              "    ... Clues on the locked file: gone/VESK.config.lock\n"
              "    ... Lock file not made: No such file or directory\n");

    const std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                              "    ... Something went wrong with plot configuration file\n"
                              "    ... Verify if .lock file exists in the directory\n"
                              "    ... Remove it before starting the runs with VESK\n"
                              "    ... Original plot configuration file: PLOT.config\n"
                              "    ... Clues on the locked file: gone/PLOT.config.lock\n"
                              "    ... Lock file not made: No such file or directory\n"
                              "    ... Going on with the plot configuration last read\n";
    for (int spectrum = 1; spectrum <= 2; ++spectrum) {
        SCOPED_TRACE(spectrum);
        testing::internal::CaptureStdout();
        HeldLock lock = take_plot_lock("gone/PLOT.config.lock", kLong);
        EXPECT_FALSE(lock.held());
        // reported at the first spectrum only; never a waiting line
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\n    ... Opening lock plot file\n" + (spectrum == 1 ? "\n" + block : std::string()));
    }
    EXPECT_EQ(testkit::slurp("run.LOG").substr(0, block.size()), block);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // the directory made: the lock is taken as usual
    std::filesystem::create_directory("gone");
    testing::internal::CaptureStdout();
    HeldLock lock = take_plot_lock("gone/PLOT.config.lock", kQuick);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(lock.held());
}

// What a copy's spectra came to: the exit status of an orderly end and the
// last line of a list run, and the placeholder of a spectrum in hand when
// the run ends with an error.
TEST(SpectrumOutcome, ExitStatusOfTheRun) {
    reset_run_state();
    mv.arqglogs = "./VESK_1.LOG";
    // Each letter a spectrum: d done, f dropped, l done with a product not
    // written (twice), b a product not written, then dropped, s skipped as
    // done elsewhere.
    const struct {
        const char* spectra;
        int status;
        const char* summary;
    } cases[] = {
        {"", kExitOk, "VESK: 0 spectra taken, 0 done, 0 dropped"},
        {"ss", kExitOk, "VESK: 0 spectra taken, 0 done, 0 dropped; 2 skipped as done or taken by another run"},
        {"d", kExitOk, "VESK: 1 spectrum taken, 1 done, 0 dropped"},
        {"f", kExitAllFailed, "VESK: 1 spectrum taken, 0 done, 1 dropped; the run log ./VESK_1.LOG names them"},
        {"ffd", kExitPartly, "VESK: 3 spectra taken, 1 done, 2 dropped; the run log ./VESK_1.LOG names them"},
        {"fff", kExitAllFailed, "VESK: 3 spectra taken, 0 done, 3 dropped; the run log ./VESK_1.LOG names them"},
        {"l", kExitAllFailed,
         "VESK: 1 spectrum taken, 0 done, 0 dropped, 1 not done (products or table rows not written); the run log "
         "./VESK_1.LOG names them"},
        {"lfb", kExitAllFailed,
         "VESK: 3 spectra taken, 0 done, 2 dropped, 1 not done (products or table rows not written); the run log "
         "./VESK_1.LOG names them"},
        {"ld", kExitPartly,
         "VESK: 2 spectra taken, 1 done, 0 dropped, 1 not done (products or table rows not written); the run log "
         "./VESK_1.LOG names them"},
        {"bdsd", kExitPartly,
         "VESK: 3 spectra taken, 2 done, 1 dropped; 1 skipped as done or taken by another run; the run log "
         "./VESK_1.LOG names them"},
    };
    testkit::TempDir dir;
    for (const auto& c : cases) {
        reset_spectrum_outcomes();
        testing::internal::CaptureStdout();
        for (const char* p = c.spectra; *p; ++p) {
            if (*p == 's') {
                spectrum_skipped();
                continue;
            }
            spectrum_taken(-1);
            if (*p == 'l' || *p == 'b') product_not_written("x_1D.fits");
            if (*p == 'l') product_not_written("x.coL.eps");
            if (*p == 'f' || *p == 'b') spectrum_failed("c");
            else spectrum_done();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(orderly_exit_status(), c.status) << c.spectra;
        EXPECT_EQ(run_summary(), c.summary) << c.spectra;
    }
}

// An error nobody foresaw (here: the clock fails once the spectrum is
// claimed) ends the run like any other error: said, status 1, and neither
// the placeholder of the spectrum in hand nor a lock is left behind, so the
// next run treats the spectrum. The run is a whole program: a child process.
TEST(SpectrumOutcome, AnUnforeseenErrorLeavesNoClaimAndNoLock) {
    testkit::TempDir dir;
    testkit::spit("lib.txt", "");
    std::string spectrum;
    for (int i = 0; i < 60; ++i) spectrum += std::to_string(4000 + 2 * i) + " 1.0 0.1\n";
    testkit::spit("spec.txt", spectrum);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        reset_run_state();
        reset_spectrum_outcomes();
        platform::set_clock_for_tests([] {
            if (platform::exists("spec.txt.VESK.ascii")) throw std::runtime_error("the clock failed");
            return platform::DateTime{2024, 3, 7, 9, 5, 3, 42};
        });
        if (!std::freopen("out.txt", "w", stdout) || !std::freopen("err.txt", "w", stderr)) ::_exit(99);
        const char* argv[] = {"VESK", "-i", "spec.txt", "-b", "lib.txt", "-v", "0"};
        int status = 98;   // an error that escaped the program
        try {
            status = main_program(7, const_cast<char**>(argv));
        } catch (...) {
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st) << "\n" << testkit::slurp("err.txt");
    EXPECT_EQ(WEXITSTATUS(st), kExitError);
    EXPECT_NE(testkit::slurp("err.txt").find("VESK: internal error: the clock failed\n"), std::string::npos)
        << testkit::slurp("err.txt");
    EXPECT_NE(testkit::slurp("out.txt").find("    ... filexist: F\n"), std::string::npos);   // it had claimed it
    EXPECT_FALSE(platform::exists("spec.txt.VESK.ascii"));
    for (const auto& e : std::filesystem::directory_iterator("."))
        EXPECT_NE(e.path().extension(), ".lock") << e.path();
}

TEST(SpectrumOutcome, OnlyTheUnfinishedPlaceholderOfThisCopyIsRemoved) {
    testkit::TempDir dir;
    reset_run_state();
    reset_spectrum_outcomes();
    mv.fcomment = "[MainVESKv.1]";
    mv.arqglogs = "run.LOG";
    mv.arq_gals = "gal.txt";
    mv.arq_logs = "./gal.txt.VESK.LOG";
    auto claim = [](const char* name) {
        int ticket = -1;
        EXPECT_EQ(platform::create_registered(name, "placeholder\n", platform::Cleanup::RemoveIfSame, ticket), 0);
        spectrum_taken(ticket);
    };
    claim("a.ascii");   // the run ends while it is in hand
    spectrum_abandoned();
    EXPECT_FALSE(platform::exists("a.ascii"));

    claim("b.ascii");   // its product took the placeholder's place
    ASSERT_TRUE(platform::write_atomic("b.ascii", "product\n"));
    spectrum_abandoned();
    EXPECT_EQ(testkit::slurp("b.ascii"), "product\n");

    claim("c.ascii");   // dropped while the run goes on: stays, and the run log names it and its log
    testkit::spit("gal.txt.VESK.LOG", "problem\n");
    spectrum_failed("c");
    spectrum_abandoned();
    EXPECT_TRUE(platform::exists("c.ascii"));
    EXPECT_TRUE(testkit::slurp("run.LOG").starts_with(
        "    [MainVESKv.1] spectrum dropped at step c: gal.txt: reading and preparing the spectrum could not go on "
        "with it (see ./gal.txt.VESK.LOG)\n    VESK - "));

    claim("d.ascii");   // done: stays
    spectrum_done();
    spectrum_abandoned();
    EXPECT_TRUE(platform::exists("d.ascii"));

    // Dropped by a step that reported on the terminal alone: no pointer to a
    // log that does not exist.
    mv.arq_gals = "other.txt";
    mv.arq_logs = "./other.txt.VESK.LOG";
    claim("e.ascii");
    spectrum_failed("c");
    std::string run_log = testkit::slurp("run.LOG");
    EXPECT_NE(run_log.find("    [MainVESKv.1] spectrum dropped at step c: other.txt: reading and preparing the "
                           "spectrum could not go on with it\n    VESK - "),
              std::string::npos)
        << run_log;

    // The reason a step gave, the first one for the spectrum: one line on
    // the terminal, whatever the verbosity, and the same in the run log. A
    // reason given before the spectrum was taken is not its own.
    drop_reason("said of the spectrum before");
    claim("f.ascii");
    drop_reason("the flux is constant");
    drop_reason("no usable error is left");  // follows from the first
    testing::internal::CaptureStdout();
    spectrum_failed("d");
    const std::string line = "    [MainVESKv.1] spectrum dropped at step d: other.txt: the flux is constant\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    run_log = testkit::slurp("run.LOG");
    EXPECT_NE(run_log.find(line + "    VESK - "), std::string::npos) << run_log;
    EXPECT_EQ(take_drop_reason(), "");
}

class SkipCheck : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
        mv.outs_dir = "./";
        mv.arq_outs = "gal01.VESK";
        mv.isskipon = 1;
        mv.iskeepon = 1;
    }
    void TearDown() override { platform::set_clock_for_tests(nullptr); }
};

TEST_F(SkipCheck, PlaceholderClaimsTheSpectrumThenASecondPassSkipsIt) {
    testkit::TempDir dir;
    struct Case { int isoutput; const char* file; };
    for (Case c : {Case{1, "./gal01.VESK_1D.fits"}, Case{3, "./gal01.VESK.ascii"}, Case{0, "./gal01.VESK"}}) {
        mv.isoutput = c.isoutput;
        mv.iskeepon = 1;
        testing::internal::CaptureStdout();
        SkippedFile();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 1);
        EXPECT_EQ(testkit::slurp(c.file),
                  "    ... arq_outs: gal01.VESK\n"
                  "    ... filexist:   F\n"
                  "    ... IsSkipOn: 1\n"
                  "    VESK - 2024/3/7 -- 9:5:3:42\n");
        EXPECT_NE(out.find("    ... arq_outs: gal01.VESK\n    ... IsSkipOn: 1\n    ... filexist: F\n"),
                  std::string::npos);
        testing::internal::CaptureStdout();
        SkippedFile();
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 0);
        EXPECT_NE(out.find(std::string("    ... IsSkipOn: 1\n    ... filexist: T\n    ... arq_outs: ") + c.file +
                           " exists\n"),
                  std::string::npos)
            << out;
    }
}

TEST_F(SkipCheck, DelayModeClaimsReprocessesABadPlaceholderAndEndsOnAGoodOne) {
    testkit::TempDir dir;
    mv.isoutput = 2;
    mv.delay_on = 1;
    // absent: claimed as in the ordinary check
    testing::internal::CaptureStdout();
    SkippedFile();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mv.iskeepon, 1);
    const std::string placeholder = testkit::slurp("gal01.VESK.ascii");
    ASSERT_FALSE(placeholder.empty());

    // fewer than four lines: processed again
    testkit::spit("gal01.VESK.ascii", "a\nb\nc\n");
    testing::internal::CaptureStdout();
    SkippedFile();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_NE(out.find("    ... arq_outs: ./gal01.VESK.ascii exists\n    ... Checking: output format\n"
                       "    ... arq_outs: ./gal01.VESK.ascii   Badly Processed\n"),
              std::string::npos)
        << out;

    // a complete placeholder: both stamps in their parts, then the end of the run
    testkit::spit("gal01.VESK.ascii", placeholder);
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        SkippedFile();
    } catch (const RunEnded& e) {
        status = e.status;
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(status, kExitOk);
    const std::string parts = " 2024/3/7    9:5:3:42\n 2024\n 3\n 7\n 9\n 5\n 3\n";
    EXPECT_NE(out.find("    ... Checking: output format\n" + parts + parts + " ... delay not yet implemented\n"),
              std::string::npos)
        << out;
}

// A placeholder that cannot be written is no sign of another copy: the
// spectrum is reported (path and the system's reason) and counts as failed,
// where a placeholder that exists means "done elsewhere".
TEST_F(SkipCheck, PlaceholderThatCannotBeWrittenIsAFailure) {
    testkit::TempDir dir;
    mv.isoutput = 2;
    mv.fcomment = "[MainVESKv.1]";
    mv.arqglogs = "run.LOG";
    std::filesystem::create_directory("ro");
    std::filesystem::permissions("ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool root = ::geteuid() == 0;   // root writes anywhere
    struct Case {
        const char* what;
        std::string outs_dir, arq_outs, reason;
        bool skip;
    } cases[] = {
        {"a name over 255 bytes", "./", std::string(250, 'g') + ".VESK", "File name too long", false},
        {"a read-only directory", "ro/", "gal01.VESK", "Permission denied", root},
        {"a directory that is not there", "gone/", "gal01.VESK", "No such file or directory", false},
    };
    for (const Case& c : cases) {
        if (c.skip) continue;
        SCOPED_TRACE(c.what);
        reset_spectrum_outcomes();
        platform::remove_file("run.LOG");
        mv.outs_dir = c.outs_dir;
        mv.arq_outs = c.arq_outs;
        mv.iskeepon = 1;
        testing::internal::CaptureStdout();
        SkippedFile();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 0);
        const std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                                  "    [MainVESKv.1] Placeholder not written@\n"
                                  "    ... file_out: " + c.outs_dir + c.arq_outs + ".ascii\n"
                                  "    ... Reason: " + c.reason + "\n";
        EXPECT_NE(out.find(block), std::string::npos) << out;
        EXPECT_EQ(out.find(" exists\n"), std::string::npos) << out;
        EXPECT_EQ(testkit::slurp("run.LOG").substr(0, block.size()), block);
        EXPECT_NE(testkit::slurp("run.LOG").find("spectrum dropped at step b"), std::string::npos);
        EXPECT_EQ(orderly_exit_status(), kExitAllFailed);
    }
    std::filesystem::permissions("ro", std::filesystem::perms::owner_all);

    // The name taken by another copy: skipped, and nothing failed.
    reset_spectrum_outcomes();
    mv.outs_dir = "./";
    mv.arq_outs = "gal02.VESK";
    mv.iskeepon = 1;
    testkit::spit("gal02.VESK.ascii", "claimed elsewhere\n");
    testing::internal::CaptureStdout();
    SkippedFile();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("    ... arq_outs: ./gal02.VESK.ascii exists\n"),
              std::string::npos);
    EXPECT_EQ(mv.iskeepon, 0);
    EXPECT_EQ(orderly_exit_status(), kExitOk);
}

TEST_F(SkipCheck, SwitchOffTestsNothing) {
    testkit::TempDir dir;
    mv.isskipon = 0;
    mv.isoutput = 1;
    testkit::spit("gal01.VESK_1D.fits", "done");
    SkippedFile();
    EXPECT_EQ(mv.iskeepon, 1);
}

}  // namespace
}  // namespace vesk
