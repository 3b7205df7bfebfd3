#include "run/locks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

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
        ticket_ = o.ticket_;
        o.path_.clear();
        o.ticket_ = -1;
    }
    return *this;
}

HeldLock::~HeldLock() { release(); }

bool HeldLock::release() {
    if (path_.empty()) return true;
    // Only the file this copy created is removed: one that another copy
    // made after this one's had gone is not this copy's to delete.
    bool ok = ticket_ >= 0 ? platform::cleanup_now(ticket_) : platform::remove_file(path_);
    path_.clear();
    ticket_ = -1;
    return ok;
}

std::string lock_holder() {
    return "host " + platform::host_name() + ", pid " + std::to_string(::getpid()) + ", " + fdate();
}

namespace {

// Who made a lock file, as its line says (lock_holder, after the product
// in a table lock): "host NAME, pid N, stamp".
struct Holder {
    std::string host;
    long pid = 0;
    std::string text;  // "host NAME, pid N, stamp"
};

bool read_holder(const std::string& content, Holder& h) {
    const std::string line = content.substr(0, content.find('\n'));
    const std::size_t pid_at = line.rfind(", pid ");
    if (pid_at == std::string::npos) return false;
    const std::size_t host_at = line.rfind("host ", pid_at);
    if (host_at == std::string::npos) return false;
    h.host = line.substr(host_at + 5, pid_at - host_at - 5);
    const std::size_t digits = pid_at + 6, end = line.find(',', digits);
    const std::string pid = line.substr(digits, end == std::string::npos ? std::string::npos : end - digits);
    if (h.host.empty() || pid.empty() || pid.size() > 9 ||
        pid.find_first_not_of("0123456789") != std::string::npos)
        return false;
    h.pid = std::stol(pid);
    h.text = trim(line.substr(host_at));
    return true;
}

}  // namespace

bool take_over_if_stale(const std::string& lockfile) {
    std::string content;
    Holder h;
    if (!platform::read_file(lockfile, content) || !read_holder(content, h)) return false;
    if (h.host != platform::host_name() || platform::process_runs(h.pid)) return false;
    if (platform::remove_if_holds(lockfile, content) != 0) return false;  // taken over by another copy, or changed
    const std::string line = trim(mv.fcomment) + " stale lock taken over: " + lockfile + " (" + h.text +
                             ": that process no longer runs)";
    say4(line);
    log_block(mv.arqglogs, {line});
    return true;
}

std::string lock_line() { return std::string(kIndent) + lock_holder() + "\n"; }

HeldLock try_lock(const std::string& lockfile, const std::string& content, int* error) {
    int ticket = -1;
    const int err = platform::create_registered(lockfile, content, platform::Cleanup::RemoveIfSame, ticket);
    if (error != nullptr) *error = err;
    if (err != 0) return {};
    return HeldLock(lockfile, ticket);
}

namespace {

// Why a lock file could not be made, when nobody holds it.
std::string not_made(int err) { return "... Lock file not made: " + platform::error_text(err); }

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
    int err = 0;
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
        },
        lock_line(), &err);
    if (!lock.held()) {
        say4("... Something went wrong with configuration file");
        say4("... Verify if .lock file exists in the directory");
        say4("... Remove it before starting the runs with VESK");
        say4("... Original configuration file: " + trim(mv.arq_conf));
        say4("... Clues on the locked file: " + trim(mv.arq_conf) + ".lock");
        if (err != 0) say4(not_made(err));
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

namespace {
// Plot lock files that ran out their attempts in this run, with what they
// held then: the same holder found again is the same stale lock.
std::map<std::string, std::string>& stale_plot_locks() {
    static std::map<std::string, std::string> s;
    return s;
}
std::string lock_content(const std::string& lockfile) {
    std::string text;
    return platform::read_file(lockfile, text) ? text : std::string("\n?");
}
// Plot lock files that could not be made in this run, with the reason
// reported: the same reason again is not reported again.
std::map<std::string, int>& unmade_plot_locks() {
    static std::map<std::string, int> s;
    return s;
}
}  // namespace

HeldLock take_plot_lock(const std::string& lockfile, const LockPolicy& policy) {
    const bool talk = mv.verbose1 == 1;
    const auto seen = stale_plot_locks().find(lockfile);
    const bool known_stale = seen != stale_plot_locks().end() && seen->second == lock_content(lockfile);
    if (talk) {
        say_blank();
        say4("... Opening lock plot file");
    }
    bool waiting = false;
    int err = 0;
    HeldLock lock = take_lock(
        lockfile, known_stale ? LockPolicy{1, policy.pause} : policy, [] {},
        [&] {
            if (talk && !waiting) say4("... Waiting lock plot file");
            waiting = true;
        },
        lock_line(), &err);
    if (lock.held()) {
        stale_plot_locks().erase(lockfile);
        unmade_plot_locks().erase(lockfile);
        return lock;
    }
    std::string last;
    if (err != 0) {
        if (std::exchange(unmade_plot_locks()[lockfile], err) == err) return lock;  // reported already
        last = not_made(err);
    } else {
        if (known_stale) return lock;  // reported already
        const std::string content = lock_content(lockfile);
        stale_plot_locks()[lockfile] = content;
        const std::string holder = trim(content.substr(0, content.find('\n')));
        if (!holder.empty()) last = "... Lock file holds: " + holder;
    }
    std::vector<std::string> lines = {"... Something went wrong with plot configuration file",
                                      "... Verify if .lock file exists in the directory",
                                      "... Remove it before starting the runs with VESK",
                                      "... Original plot configuration file: " + trim(mv.arq_plot),
                                      "... Clues on the locked file: " + trim(lockfile)};
    if (!last.empty()) lines.push_back(last);
    lines.push_back("... Going on with the plot configuration last read");
    problem(Banner::FIT, lines, mv.arqglogs, true);
    return lock;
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
    const std::string line = std::string(kIndent) + trim(product) + "  " + lock_holder() + "\n";
    for (int tight = 1; tight <= policy.attempts; ++tight) {
        HeldPair pair;
        int err1 = 0, err2 = 0;
        pair.first = try_lock(lock1, line, &err1);
        pair.second = try_lock(lock2, line, &err2);
        if (pair.first.held() && pair.second.held()) {
            say4("... Opening locks stats file");
            return pair;
        }
        // Never hold one of the pair while waiting for the other.
        pair.first.release();
        pair.second.release();
        if ((err1 != 0 && err1 != EEXIST) || (err2 != 0 && err2 != EEXIST)) {
            pair.error = err1 != 0 && err1 != EEXIST ? err1 : err2;  // no use waiting for that
            return pair;
        }
        if (holder_check_due(tight)) {
            // Both are looked at: a copy killed while it held the pair left two.
            const bool first = err1 == EEXIST && take_over_if_stale(lock1);
            const bool second = err2 == EEXIST && take_over_if_stale(lock2);
            if (first || second) continue;
        }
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
