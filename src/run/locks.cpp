#include "run/locks.h"

#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"
#include "numeric/timers.h"

namespace vesk {

HeldLock& HeldLock::operator=(HeldLock&& o) noexcept {
    if (this != &o) {
        release();
        path_ = std::move(o.path_);
        o.path_.clear();
    }
    return *this;
}

HeldLock::~HeldLock() { release(); }

bool HeldLock::release() {
    if (path_.empty()) return true;
    bool ok = platform::remove_file(path_);
    path_.clear();
    return ok;
}

bool try_create_lock(const std::string& lockfile, const std::string& content) {
    return platform::create_exclusive(lockfile, content);
}

namespace {

// The configuration lock talks at the levels that print the reading steps.
bool config_lock_verbose() {
    switch (mv.fverbose) {
    case 1: case 3: case 5: case 7: case 8: case 9: case 10: return true;
    default: return false;
    }
}

}  // namespace

HeldLock take_config_lock(const std::string& lockfile, const LockPolicy& policy) {
    const bool talk = config_lock_verbose();
    HeldLock lock = take_lock(
        lockfile, policy,
        [&] {
            if (talk) {
                say_blank();
                say4("... Opening lock config file");
            }
        },
        [&] {
            if (talk) say4("... Waiting lock config file");
        });
    if (!lock.held()) {
        say4("... Something went wrong with configuration file");
        say4("... Verify if .lock file exists in the directory");
        say4("... Remove it before starting the runs with VESK");
        say4("... Original configuration file: " + trim(mv.arq_conf));
        say4("... Clues on the locked file: " + trim(mv.arq_conf) + ".lock");
        end_run(kExitError);
    }
    return lock;
}

void release_config_lock(HeldLock& lock) {
    bool ok = lock.release();
    if (config_lock_verbose()) say4("... Closing lock config file");
    if (!ok) {
        say4("... WARNING: Could not lock config file");
        say4("... WARNING: Verify if .lock is created");
        end_run(kExitError);
    }
}

HeldLock take_plot_lock(const std::string& lockfile, const LockPolicy& policy) {
    return take_lock(
        lockfile, policy,
        [&] {
            if (mv.verbose1 == 1) {
                say_blank();
                say4("... Opening lock plot file");
            }
        },
        [] {});
}

void release_plot_lock(HeldLock& lock) {
    bool ok = lock.release();
    if (mv.verbose1 == 1) say4("... Closing lock config plot file");
    if (!ok) {
        say4("... Could not lock config plot file");
        end_run(kExitError);
    }
}

HeldPair take_table_locks(const std::string& lock1, const std::string& lock2, const std::string& product,
                          const LockPolicy& policy) {
    const std::string line = std::string(kIndent) + trim(product) + "\n";
    for (int tight = 1; tight <= policy.attempts; ++tight) {
        HeldPair pair;
        if (try_create_lock(lock1, line)) pair.first = HeldLock(lock1);
        if (try_create_lock(lock2, line)) pair.second = HeldLock(lock2);
        if (pair.first.held() && pair.second.held()) {
            say4("... Opening locks stats file");
            return pair;
        }
        // Never hold one of the pair while waiting for the other.
        pair.first.release();
        pair.second.release();
        say4("... Waiting locks stats file");
        if (tight < policy.attempts && policy.pause.count() > 0) std::this_thread::sleep_for(policy.pause);
    }
    say4("... Something wrong with tables");
    say4("... Verify if .lock files exist");
    say4("... Remove before VESK runs ...");
    end_run(kExitError);
}

void release_table_locks(HeldPair& pair) {
    bool ok1 = pair.first.release();
    bool ok2 = pair.second.release();
    // How long the spectrum has taken since its configuration step.
    SystemClock(mv.strltr_b, mv.endltr_b, mv.rteltr_b, mv.prolixon);
    say4("... Closing locks stats file");
    if (!ok1 && !ok2) {
        say4("... Could not lock stats file");
        end_run(kExitError);
    }
}

}  // namespace vesk
