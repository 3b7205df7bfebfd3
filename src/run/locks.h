#pragma once
// Lock files: several copies of the program share the run configuration,
// the plot configuration with the font file, and the pair of run-wide
// tables. A lock is held while its lock file (the guarded name + ".lock")
// exists because this copy created it; creation is exclusive, so of several
// copies that try at once exactly one succeeds.
//
// A held lock is an object: it is released (the file deleted) when the
// object is released or destroyed, so every path that ends the spectrum or
// the run, including a run-ending error, gives the lock back. A lock file
// this copy did not create is never deleted.

#include <chrono>
#include <string>

namespace vesk {

struct LockPolicy {
    int attempts;                        // tries before giving up
    std::chrono::microseconds pause;     // wait between two tries
};

// The limits of the three locks. Each try after a failed one waits a little,
// so a lock held for an ordinary read by another copy is waited for instead
// of being exhausted within milliseconds.
inline constexpr LockPolicy kConfigLock{20000, std::chrono::microseconds(250)};
inline constexpr LockPolicy kPlotLock{150000, std::chrono::microseconds(250)};
inline constexpr LockPolicy kTableLock{150000, std::chrono::microseconds(250)};

class HeldLock {
public:
    HeldLock() = default;
    // A lock file this copy has just created; `ticket` registers it for
    // removal should a signal end the process (-1: not registered).
    HeldLock(std::string path, int ticket) : path_(std::move(path)), ticket_(ticket) {}
    HeldLock(HeldLock&& o) noexcept : path_(std::move(o.path_)), ticket_(o.ticket_) {
        o.path_.clear();
        o.ticket_ = -1;
    }
    HeldLock& operator=(HeldLock&& o) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock();

    bool held() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Deletes the lock file; false when it could not be deleted.
    bool release();

private:
    std::string path_;
    int ticket_ = -1;
};

// One attempt-loop over a single lock file. before_try runs before every
// attempt, on_busy after every one that found the lock held. Returns a held
// lock, or an empty one when the attempts ran out. A lock file that cannot
// be made for another reason than being held (a read-only or missing
// directory, a full disk) is no wait: the attempts stop at once and
// `error`, when given, receives the system's error number (0 otherwise).
template <class Before, class Busy>
HeldLock take_lock(const std::string& lockfile, const LockPolicy& policy, Before before_try, Busy on_busy,
                   const std::string& content = {}, int* error = nullptr);

// Run configuration lock: messages at the verbosity levels that print the
// reading steps; attempts exhausted print the five-line message and end the
// run with an error status. A lock file that cannot be made at all ends the
// run at once, the same message followed by the system's reason.
HeldLock take_config_lock(const std::string& lockfile, const LockPolicy& policy = kConfigLock);
// Releases it; a lock file that cannot be removed ends the run.
void release_config_lock(HeldLock& lock);

// Plot configuration lock: with verbose1 on, one opening line and, when the
// lock is busy, one waiting line. When the attempts run out the lock is
// reported (a problem block on the terminal and in the run log naming the
// lock file and what it holds) and an empty lock is returned: the spectrum
// goes on with the plot configuration last read. A lock found stale once is
// tried only once at each later spectrum, so it does not cost the wait again.
// A lock file that cannot be made at all is not waited for: reported once
// (the same block, with the system's reason instead of the holder), and the
// spectrum goes on in the same way.
HeldLock take_plot_lock(const std::string& lockfile, const LockPolicy& policy = kPlotLock);
void release_plot_lock(HeldLock& lock);

// The pair of run-wide tables, taken as a whole or not at all: a copy never
// holds one of them while waiting for the other. Each lock file holds the
// line "    " + product + "  " + the creator (lock_holder). Attempts
// exhausted end the run. A lock file that cannot be made for another reason
// than being held (a missing or unwritable directory, a full disk) is no
// wait: the attempts stop at once and `error` holds the system's error
// number, nothing held.
struct HeldPair {
    HeldLock first, second;
    int error = 0;
};
HeldPair take_table_locks(const std::string& lock1, const std::string& lock2, const std::string& product,
                          const LockPolicy& policy = kTableLock);
// Releases both; the run ends only when neither could be removed.
void release_table_locks(HeldPair& pair);

// Who created a lock file, so that a user can judge a stale one: the host,
// the process id and the date stamp, "host <name>, pid <id>, <stamp>".
std::string lock_holder();
// The one line a configuration or plot configuration lock file holds.
std::string lock_line();

// Tries once to create a lock file; the building block of the loops above.
// `error`, when given, receives 0, EEXIST (held elsewhere) or why not.
HeldLock try_lock(const std::string& lockfile, const std::string& content, int* error = nullptr);

// A lock file whose holder (the host and process its line names) is a
// process of this host that no longer runs (a copy killed while it held
// the lock) is removed, and a line on the terminal and in the run log names
// that holder; true then, and the caller tries the lock again at once. Of
// several copies that find the same dead holder, one removes the file and
// the others take part in the ordinary race for the lock; a lock made anew
// meanwhile is never removed. A holder on another host, or one that cannot
// be judged, is waited for as before.
bool take_over_if_stale(const std::string& lockfile);

// Whether the attempt `tight` (from 1) of a busy lock looks at its holder:
// the first, then every 200th (a holder may die while a copy waits).
inline bool holder_check_due(int tight) { return tight == 1 || tight % 200 == 0; }

}  // namespace vesk

#include <cerrno>
#include <thread>

namespace vesk {

template <class Before, class Busy>
HeldLock take_lock(const std::string& lockfile, const LockPolicy& policy, Before before_try, Busy on_busy,
                   const std::string& content, int* error) {
    if (error != nullptr) *error = 0;
    for (int tight = 1; tight <= policy.attempts; ++tight) {
        before_try();
        int err = 0;
        if (HeldLock lock = try_lock(lockfile, content, &err); lock.held()) return lock;
        if (err != EEXIST) {  // nobody holds it: waiting cannot help
            if (error != nullptr) *error = err;
            return HeldLock();
        }
        if (holder_check_due(tight) && take_over_if_stale(lockfile)) {
            if (HeldLock lock = try_lock(lockfile, content, &err); lock.held()) return lock;
        }
        on_busy();
        if (tight < policy.attempts && policy.pause.count() > 0) std::this_thread::sleep_for(policy.pause);
    }
    return HeldLock();
}

}  // namespace vesk
