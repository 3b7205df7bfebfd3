#pragma once
// The platform layer: clocks, the file system, the process-wide random
// generator. Everything that touches the operating system goes through here.

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace vesk::platform {

// ---- Clocks -----------------------------------------------------------------
// Wall-clock tick counter: milliseconds of a steady clock, folded into a
// non-negative 4-byte count (it wraps after about 24.8 days); rate 1000.
void system_clock(std::int32_t& count, std::int32_t& rate);
// Elapsed seconds between two counts of the tick counter, allowing for one wrap.
double elapsed_seconds(std::int32_t start, std::int32_t end, std::int32_t rate);
// Ticks between two counts of the tick counter, allowing for one wrap (never negative).
std::int64_t elapsed_ticks(std::int32_t start, std::int32_t end);
// Processor time of the process in seconds.
double cpu_time();

struct DateTime {
    int year, month, day, hour, minute, second, millisecond;
};
DateTime local_now();
// The tests replace the clock to pin the date stamp; nullptr restores it.
void set_clock_for_tests(std::function<DateTime()> f);

// ---- Files ------------------------------------------------------------------
bool exists(const std::string& path);       // a file or a directory
bool is_directory(const std::string& path);
// A plain file (a link to one counts): not a directory, pipe or device.
bool is_regular_file(const std::string& path);
// Why a file cannot be opened for reading: the system's error number, 0
// when it opens (tried without waiting, as read_file does).
int open_error(const std::string& path);
// Deletes a file when it exists; false when it exists and could not be deleted.
bool remove_file(const std::string& path);
// Creates the file only if absent, in one step, with the given content.
// False when it already exists or cannot be created; a file whose content
// could not be written whole is removed again.
bool create_exclusive(const std::string& path, std::string_view content = {});
// The same, telling why not: 0 when created, EEXIST when the name is taken,
// otherwise the system's error number (no permission, no space, a name too
// long, ...), so that "done elsewhere" is never confused with a failure.
int create_exclusive_status(const std::string& path, std::string_view content = {});
// The system's text for an error number ("Permission denied").
std::string error_text(int err);
// The name of this host ("unknown" when it has none).
std::string host_name();
// Whether a process of this host with that id runs (one of another user
// counts; an id that names no process of this host is taken to run).
bool process_runs(long pid);
// Removes the file `path` only while it holds exactly `content`, with a
// kernel lock on the file held meanwhile, so that of several processes that
// judged the same file (a lock file whose holder died), exactly one removes
// it and a file made anew at that name is never removed. 0 when removed;
// EBUSY when the name now leads to another file or other content;
// otherwise the system's reason (ENOENT: gone already).
int remove_if_holds(const std::string& path, std::string_view content);
// Appends text to a plain file (created when absent): open, write, close.
// False when the name is not a plain file or the text could not be written.
bool append_text(const std::string& path, std::string_view text);
// Appends text to a plain file (created when absent) so that the file gains
// either the whole text or nothing: when the text cannot be written whole (a
// full disk, a size limit), the file is cut back to the size it had. 0 when
// written, otherwise the system's error number.
int append_whole(const std::string& path, std::string_view text);
// Size of a plain file in bytes; -1 when there is none.
std::int64_t file_size(const std::string& path);
// Cuts a plain file back to `size` bytes (a larger size changes nothing).
bool truncate_file(const std::string& path, std::int64_t size);
// Reads a whole plain file. False when it cannot be read or is no plain file
// (a directory, a pipe or a device is never waited on or read).
bool read_file(const std::string& path, std::string& out);
// Which file a name led to: its device and inode.
struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
};
// Reads a plain file piece by piece, each piece handed to `each` in order,
// for files too large to be held whole; the same rules as read_file. The
// read starts at byte `from` (beyond the end: nothing is read) and ends
// after `length` bytes (negative: at the end of the file); `id`, when given,
// receives the identity of the file read. 0, or the system's error number
// (EINVAL when the name is no plain file).
int read_pieces(const std::string& path, const std::function<void(std::string_view)>& each, std::int64_t from = 0,
                std::int64_t length = -1, FileId* id = nullptr);
// Writes content under a unique temporary name in the target's directory and
// renames it over the target when complete. No temporary file is left behind.
bool write_atomic(const std::string& path, std::string_view content);
// The same, telling why not: 0 when written, otherwise the system's error
// number of the step that failed (no space, a size limit, no permission).
int write_atomic_status(const std::string& path, std::string_view content);
// Writes a file that must not exist yet (a default file): the content goes
// under a temporary name in the target's directory and is linked into place
// in one step, so no reader sees it half-written, and a file that exists,
// or that another process made meanwhile, is never replaced (Existed).
// After Failed, errno holds the system's reason.
enum class NewFile { Created, Existed, Failed };
NewFile publish_new(const std::string& path, std::string_view content);
// A unique temporary name in the directory of `path` (the file is created
// empty, exclusively, so the name is reserved): "." + the file's name +
// ".tmp." + six characters, the borrowed name cut short when the whole would
// pass the directory's limit on a name. Empty on failure; `why`, when given,
// then receives the system's error number.
std::string reserve_temp_name(const std::string& path, int* why = nullptr);
// Moves `from` onto `to` (same file system).
bool rename_file(const std::string& from, const std::string& to);

// A product being written: content goes to a temporary file in the target's
// directory, commit() renames it over the target. Destroyed without commit,
// the temporary file is removed and the target is untouched.
class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    bool ok() const { return !temp_.empty(); }
    const std::string& temp_path() const { return temp_; }
    const std::string& target() const { return target_; }
    bool commit();
    void discard();

private:
    std::string target_, temp_;
    int ticket_ = -1;  // the temporary file, registered for removal on a signal
};

// ---- Files left behind by a signal -------------------------------------------
// A copy ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE (its output
// piped into a reader that stopped reading) must not leave behind the lock
// files it holds, the temporary files it is writing or the placeholder of a
// spectrum it claimed and did not finish. Such files are registered while
// they stand; the signal handler removes every registered file (with
// async-signal-safe calls only) and then ends the process with the signal's
// usual status. The registry has a fixed number of slots; a name that does
// not fit is not registered (ticket -1) and is simply not cleaned up.
enum class Cleanup {
    Remove,        // a temporary file: removed whatever it holds now
    RemoveIfSame,  // a file this copy created (lock, placeholder): removed only
                   // while the name still refers to that very file, so a file
                   // renamed over it or made anew by another copy stays
    RemoveIfEmpty, // a log this copy created: removed only while it is that
                   // file and nothing has been written into it
};
int register_cleanup(const std::string& path, Cleanup how);
void unregister_cleanup(int ticket);
// Removes the registered file now (by its rule) and unregisters it; false
// when it was this copy's file and could not be removed.
bool cleanup_now(int ticket);
// Creates the file only if absent (as create_exclusive_status) and registers
// it, with the signals held back in between so that no signal can fall
// between the two.
int create_registered(const std::string& path, std::string_view content, Cleanup how, int& ticket);
// Installs the handlers of those signals (a signal the process was started
// to ignore stays ignored), and ignores SIGXFSZ, so that a write beyond the
// limit on a file's size fails as a write and does not end the process.
void install_signal_cleanup();
// Holds those signals back while it lives (a signal that comes meanwhile is
// delivered when it ends), so that creating a file and registering it, or
// unregistering and removing it, happen as one step.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t old_;  // the mask before
};

// ---- Memory ---------------------------------------------------------------------
// Keeps the blocks the process frees for its next requests instead of giving
// them back to the system: the fit takes and frees work arrays of several
// megabytes in every optimiser call, and memory given back is faulted in,
// page by page, by the next call. Where the C library offers no such
// setting, nothing changes.
void keep_freed_memory();
// The size of the system's large pages, and whether the system gives them
// to memory that asks (read once; without them, fresh memory would cost a
// fault per small page, which the heap's kept blocks avoid). map_large
// gives fresh memory of at least `bytes` bytes on a kLargePage boundary,
// asking for large pages (a hint: the system may still give small ones), or
// throws std::bad_alloc; unmap_large gives back what map_large gave for as
// many bytes.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;
bool large_pages();
void* map_large(std::size_t bytes);
void unmap_large(void* p, std::size_t bytes);

// ---- Random numbers -----------------------------------------------------------
// One uniform generator for the whole run: the 64-bit Mersenne Twister
// (std::mt19937_64), reals in [0, 1) made from the top 53 bits of a draw.
void random_seed(std::int64_t seed);
// Seeds the generator from a vector of integers, the way a seed array is put
// into a generator: the elements, in order, feed std::seed_seq, which fills
// the whole Mersenne Twister state. Equal vectors give equal streams; any
// element that differs gives another stream.
void random_seed_vector(std::span<const std::int32_t> seeds);
double random_number();
// The next n reals of the same stream into out[0 .. n-1], in order: the
// draws n calls of random_number would give, at a fraction of their cost.
void random_numbers(double* out, std::size_t n);

// A generator of its own, for draws that must not depend on where the run's
// generator stands nor move it (the clustering of the base library, which
// every copy of the program must build alike whichever spectrum loads the
// library): the same engine and the same reals as random_number, its state
// filled through std::seed_seq from the given integers, as
// random_seed_vector fills the run's.
class UniformStream {
public:
    explicit UniformStream(std::span<const std::int32_t> seeds);
    double next();  // a real in [0, 1)

private:
    std::mt19937_64 g_;
};

}  // namespace vesk::platform
