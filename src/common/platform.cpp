#include "common/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <new>
#include <vector>

namespace vesk::platform {

namespace {
std::function<DateTime()>& test_clock() {
    static std::function<DateTime()> f;
    return f;
}
std::string dir_of(const std::string& path) {
    std::size_t k = path.find_last_of('/');
    if (k == std::string::npos) return ".";
    if (k == 0) return "/";
    return path.substr(0, k);
}

// The data of an open file put on the disk. File systems that keep nothing
// to put there (EINVAL, EROFS) count as done.
bool sync_fd(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// False only when the system says the data could not be written; a file
// this process may not open again is left as it is.
bool sync_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool ok = sync_fd(fd);
    ::close(fd);
    return ok;
}

// The directory's entries (a name just given) put on the disk; nothing more
// can be done when this fails, the name stands either way.
void sync_dir_of(const std::string& path) {
    int fd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const int r = ::fsync(fd);
    ::close(fd);
}

std::string base_of(const std::string& path) {
    std::size_t k = path.find_last_of('/');
    return k == std::string::npos ? path : path.substr(k + 1);
}

// New files get what the user's file-creation mask leaves of rw-rw-rw-, as
// any other program's files do.
constexpr mode_t kFileMode = 0666;

bool is_regular(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool write_all(int fd, std::string_view content) {
    std::size_t off = 0;
    while (off < content.size()) {
        ssize_t n = ::write(fd, content.data() + off, content.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

void system_clock(std::int32_t& count, std::int32_t& rate) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    count = static_cast<std::int32_t>(static_cast<std::uint64_t>(ms) % 2147483648ULL);
    rate = 1000;
}

std::int64_t elapsed_ticks(std::int32_t start, std::int32_t end) {
    std::int64_t diff = static_cast<std::int64_t>(end) - static_cast<std::int64_t>(start);
    if (diff < 0) diff += 2147483648LL;  // the counter wrapped once
    return diff;
}

double elapsed_seconds(std::int32_t start, std::int32_t end, std::int32_t rate) {
    return static_cast<double>(elapsed_ticks(start, end)) / static_cast<double>(rate);
}

double cpu_time() {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

DateTime local_now() {
    if (test_clock()) return test_clock()();
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

void set_clock_for_tests(std::function<DateTime()> f) { test_clock() = std::move(f); }

bool exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int open_error(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

bool remove_file(const std::string& path) {
    if (!exists(path)) return true;
    return ::unlink(path.c_str()) == 0;
}

int create_exclusive_status(const std::string& path, std::string_view content) {
    if (path.empty()) return ENOENT;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0) return errno;
    int err = write_all(fd, content) ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        // A half-written lock or placeholder would stand for ever: take it back.
        ::unlink(path.c_str());
        return err == EEXIST ? EIO : err;  // EEXIST means "taken" to the callers
    }
    return 0;
}

bool create_exclusive(const std::string& path, std::string_view content) {
    return create_exclusive_status(path, content) == 0;
}

std::string host_name() {
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "unknown";
    return host;
}

bool process_runs(long pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return true;  // no process to ask about: assume it runs
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

int remove_if_holds(const std::string& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    // Every copy that removes such a file by this rule holds a kernel lock
    // on it meanwhile, and a copy that dies gives its lock back: of several
    // that judged the same file, the first removes it and the others find
    // that the name no longer leads to the file they locked.
    if (::flock(fd, LOCK_EX) != 0) {
        err = errno;
    } else {
        struct stat locked{}, named{};
        std::string held;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0 && held.size() < content.size() + sizeof buf) {
                held.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            break;
        }
        if (err == 0) {
            if (::fstat(fd, &locked) != 0) err = errno;
            else if (::lstat(path.c_str(), &named) != 0) err = errno;
            else if (locked.st_dev != named.st_dev || locked.st_ino != named.st_ino || held != content) err = EBUSY;
            else if (::unlink(path.c_str()) != 0) err = errno;
        }
    }
    ::close(fd);  // gives the kernel lock back
    return err;
}

int write_atomic_status(const std::string& path, std::string_view content) {
    int why = 0;
    std::string temp;
    int ticket = -1;
    {
        SignalHold hold;  // no signal between making the temporary file and registering it
        temp = reserve_temp_name(path, &why);
        if (temp.empty()) return why != 0 ? why : EIO;
        ticket = register_cleanup(temp, Cleanup::Remove);
    }
    int err = 0;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
    } else {
        if (!write_all(fd, content)) err = errno != 0 ? errno : EIO;
        if (::close(fd) != 0 && err == 0) err = errno;
    }
    {
        SignalHold hold;
        errno = 0;
        if (err == 0 && !rename_file(temp, path)) err = errno != 0 ? errno : EIO;
        if (err != 0) ::unlink(temp.c_str());
        unregister_cleanup(ticket);
    }
    return err;
}

std::string error_text(int err) {
    char buf[256] = {0};
    // The GNU and the XSI forms of strerror_r differ in their result.
    auto pick = [&](auto r) -> std::string {
        if constexpr (std::is_same_v<decltype(r), int>) return r == 0 ? std::string(buf) : "error " + std::to_string(err);
        else return r ? std::string(r) : "error " + std::to_string(err);
    };
    return pick(::strerror_r(err, buf, sizeof buf));
}

bool append_text(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, kFileMode);
    if (fd < 0) return false;
    bool ok = is_regular(fd) && write_all(fd, text);
    if (::close(fd) != 0) ok = false;
    return ok;
}

int append_whole(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, kFileMode);
    if (fd < 0) return errno;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    // Rows of a run-wide table reach the disk before the copy goes on.
    int err = write_all(fd, text) && sync_fd(fd) ? 0 : errno;
    // The cut is the undo; should it fail too, the caller still hears the first error.
    if (err != 0) {
        [[maybe_unused]] int cut = ::ftruncate(fd, st.st_size);
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;  // the text may not have reached the file whole after all
        [[maybe_unused]] int cut = ::truncate(path.c_str(), st.st_size);
    }
    return err;
}

std::int64_t file_size(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool truncate_file(const std::string& path, std::int64_t size) {
    const std::int64_t now = file_size(path);
    if (now < 0) return false;
    if (now <= size) return true;
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool read_file(const std::string& path, std::string& out) {
    // Opened without waiting, so that a pipe's name cannot hold the run up,
    // and read only when it is a plain file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool ok = is_regular(fd);
    std::string text;
    char buf[65536];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (ok) out = std::move(text);
    return ok;
}

int read_pieces(const std::string& path, const std::function<void(std::string_view)>& each, std::int64_t from,
                std::int64_t length, FileId* id) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st{};
    int err = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err == 0 && id != nullptr)
        *id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    if (err == 0 && from > 0 && ::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) err = errno;
    std::int64_t left = length < 0 ? std::numeric_limits<std::int64_t>::max() : length;
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20)));
    while (err == 0 && left > 0) {
        ssize_t n =
            ::read(fd, buf.data(),
                   static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buf.size()))));
        if (n < 0) {
            if (errno != EINTR) err = errno;
        } else if (n == 0) {
            break;
        } else {
            each(std::string_view(buf.data(), static_cast<std::size_t>(n)));
            left -= n;
        }
    }
    ::close(fd);
    return err;
}

namespace {
// The part of a product's name its temporary name borrows: the whole name
// when "." + name + ".tmp." + six characters fits the directory's limit on
// a file name, otherwise its start, cut before a character (never inside
// a multi-byte one), so that a product whose own name is legal always gets
// a temporary name beside it.
std::string borrowed_name(const std::string& dir, const std::string& base) {
    constexpr std::size_t kAdded = 1 + 5 + 6;  // "." before, ".tmp.XXXXXX" after
    long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = NAME_MAX;
    const std::size_t room = static_cast<std::size_t>(limit) > kAdded ? static_cast<std::size_t>(limit) - kAdded : 0;
    if (base.size() <= room) return base;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return base.substr(0, cut);
}
}  // namespace

std::string reserve_temp_name(const std::string& path, int* why) {
    // Like mkstemp, but created with the ordinary mode of a new file, so the
    // file renamed into place has the permissions any new file would have.
    static std::atomic<unsigned> counter{0};
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string dir = dir_of(path);
    const std::string stem = dir + "/." + borrowed_name(dir, base_of(path)) + ".tmp.";
    std::minstd_rand pick(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 16) ^ ++counter));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = stem;
        for (int k = 0; k < 6; ++k) name += kChars[pick() % (sizeof kChars - 1)];
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    if (why) *why = errno;
    return {};
}

bool rename_file(const std::string& from, const std::string& to) {
    // The content reaches the disk before the name does: after a power loss
    // the target is the old file or the whole new one, never an empty file
    // that a later run would take for a finished product.
    if (!sync_file(from)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    sync_dir_of(to);
    return true;
}

namespace {
// Writes the whole content into a reserved temporary file.
bool fill(const std::string& temp, std::string_view content) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write_all(fd, content);
    if (::close(fd) != 0) ok = false;
    return ok;
}
}  // namespace

bool write_atomic(const std::string& path, std::string_view content) { return write_atomic_status(path, content) == 0; }

NewFile publish_new(const std::string& path, std::string_view content) {
    struct stat st{};
    if (path.empty()) return NewFile::Failed;
    if (::lstat(path.c_str(), &st) == 0) return NewFile::Existed;
    AtomicFile f(path);
    if (!f.ok() || !fill(f.temp_path(), content) || !sync_file(f.temp_path())) return NewFile::Failed;
    if (::link(f.temp_path().c_str(), path.c_str()) == 0) {
        sync_dir_of(path);
        return NewFile::Created;  // the temporary goes with f
    }
    if (errno == EEXIST) return NewFile::Existed;
    // A file system without hard links: an exclusive create still never
    // replaces a file; the caller's lock keeps readers away meanwhile.
    const int err = create_exclusive_status(path, content);
    if (err == 0) return NewFile::Created;
    if (err == EEXIST) return NewFile::Existed;
    errno = err;  // the caller reports why (no space, no inode left), not a later look-up's ENOENT
    return NewFile::Failed;
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    SignalHold hold;
    temp_ = reserve_temp_name(target_);
    if (!temp_.empty()) ticket_ = register_cleanup(temp_, Cleanup::Remove);
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::commit() {
    if (temp_.empty()) return false;
    SignalHold hold;
    bool ok = rename_file(temp_, target_);
    if (!ok) ::unlink(temp_.c_str());
    unregister_cleanup(ticket_);
    ticket_ = -1;
    temp_.clear();
    return ok;
}

void AtomicFile::discard() {
    if (!temp_.empty()) {
        SignalHold hold;
        ::unlink(temp_.c_str());
        unregister_cleanup(ticket_);
        ticket_ = -1;
        temp_.clear();
    }
}

// ---- Files left behind by a signal -------------------------------------------

namespace {

constexpr int kCleanupSlots = 64;
constexpr std::size_t kCleanupPath = 4096;

// A slot is free (0), being filled or emptied by the program (1), or holds
// a file the handler must remove (2). The handler only reads slots in
// state 2; the program fills a slot completely before it publishes it.
struct CleanupSlot {
    std::atomic<int> state{0};
    Cleanup how = Cleanup::Remove;
    dev_t dev = 0;
    ino_t ino = 0;
    long ctime_s = 0, ctime_ns = 0;
    char path[kCleanupPath] = {0};
};
CleanupSlot g_cleanup[kCleanupSlots];

// The change time of a file: set when it was made, moved on by every write.
const timespec& change_time(const struct stat& st) {
#if defined(__APPLE__)
    return st.st_ctimespec;
#else
    return st.st_ctim;
#endif
}

// The file the slot names, by its rule; only async-signal-safe calls.
bool remove_slot_file(const CleanupSlot& s) {
    if (s.how != Cleanup::Remove) {
        struct stat st{};
        if (::stat(s.path, &st) != 0) return true;  // gone already
        if (st.st_dev != s.dev || st.st_ino != s.ino) return true;  // no longer this copy's file
        if (s.how == Cleanup::RemoveIfSame &&
            (change_time(st).tv_sec != s.ctime_s || change_time(st).tv_nsec != s.ctime_ns))
            return true;  // made anew meanwhile
        if (s.how == Cleanup::RemoveIfEmpty && st.st_size != 0) return true;
    }
    return ::unlink(s.path) == 0 || errno == ENOENT;
}

void on_signal(int sig) {
    const int saved = errno;
    for (CleanupSlot& s : g_cleanup)
        if (s.state.load(std::memory_order_acquire) == 2) remove_slot_file(s);
    errno = saved;
    // The handler was installed to run once: the signal, raised again, now
    // ends the process with its usual status when the handler returns.
    ::raise(sig);
}

// SIGPIPE comes when the program's output goes into a pipe whose reader has
// stopped (the output piped into head): the copy ends as it would without a
// handler, but clean.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

}  // namespace

SignalHold::SignalHold() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int register_cleanup(const std::string& path, Cleanup how) {
    if (path.empty() || path.size() >= kCleanupPath) return -1;
    struct stat st{};
    if (how != Cleanup::Remove && ::stat(path.c_str(), &st) != 0) return -1;
    for (int k = 0; k < kCleanupSlots; ++k) {
        CleanupSlot& s = g_cleanup[k];
        int expected = 0;
        if (!s.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
        s.how = how;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.ctime_s = static_cast<long>(change_time(st).tv_sec);
        s.ctime_ns = static_cast<long>(change_time(st).tv_nsec);
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        s.state.store(2, std::memory_order_release);
        return k;
    }
    return -1;
}

void unregister_cleanup(int ticket) {
    if (ticket < 0 || ticket >= kCleanupSlots) return;
    g_cleanup[ticket].state.store(0, std::memory_order_release);
}

bool cleanup_now(int ticket) {
    if (ticket < 0 || ticket >= kCleanupSlots) return true;
    SignalHold hold;
    CleanupSlot& s = g_cleanup[ticket];
    int expected = 2;
    if (!s.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return true;
    const bool ok = remove_slot_file(s);
    s.state.store(0, std::memory_order_release);
    return ok;
}

int create_registered(const std::string& path, std::string_view content, Cleanup how, int& ticket) {
    SignalHold hold;
    ticket = -1;
    const int err = create_exclusive_status(path, content);
    if (err == 0) ticket = register_cleanup(path, how);
    return err;
}

void keep_freed_memory() {
#if defined(__GLIBC__)
    // Blocks below 32 MiB (the largest threshold the library takes) come
    // from the heap, and up to 1 GiB free at its top stays there.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
}

bool large_pages() {
    static const bool on = [] {
#if defined(MADV_HUGEPAGE)
        std::string mode;
        if (!read_file("/sys/kernel/mm/transparent_hugepage/enabled", mode)) return false;
        return mode.find("[always]") != std::string::npos || mode.find("[madvise]") != std::string::npos;
#else
        return false;
#endif
    }();
    return on;
}

void* map_large(std::size_t bytes) {
    const std::size_t size = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    // One page more than asked, so that a boundary lies within; the parts
    // before and after it are given back at once.
    void* m = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t first = (a + kLargePage - 1) / kLargePage * kLargePage;
    if (first > a) munmap(m, first - a);
    munmap(reinterpret_cast<void*>(first + size), a + kLargePage - first);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(first), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(first);
}

void unmap_large(void* p, std::size_t bytes) {
    munmap(p, (bytes + kLargePage - 1) / kLargePage * kLargePage);
}

void install_signal_cleanup() {
    // A write that passes the limit on a file's size (ulimit -f) raises
    // SIGXFSZ, which would end the copy where it stands, its locks,
    // placeholder and temporary files left behind. Ignored, the write fails
    // instead (EFBIG) and is reported like a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
    for (int sig : kCleanupSignals) {
        struct sigaction old{};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa{};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        for (int other : kCleanupSignals) sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

namespace {
// The elements of a seed vector as std::seed_seq takes them: 32-bit values,
// a negative seed entering as its two's-complement bit pattern, so every
// integer vector is accepted.
std::seed_seq seed_sequence(std::span<const std::int32_t> seeds) {
    std::vector<std::uint32_t> v(seeds.size());
    for (std::size_t i = 0; i < seeds.size(); ++i) v[i] = static_cast<std::uint32_t>(seeds[i]);
    return std::seed_seq(v.begin(), v.end());
}
// A real in [0, 1) from the top 53 bits of a draw.
double unit_real(std::uint64_t draw) { return static_cast<double>(draw >> 11) * 0x1.0p-53; }

// One block of the 64-bit Mersenne Twister: the 312 words of state
// regenerated, then each tempered and its top 53 bits made a real in
// [0, 1). W words at a time: integer operations and exact conversions only,
// so every width gives the same bits; the widest the processor has is
// chosen at run time.
constexpr int kTwistN = 312, kTwistM = 156;
constexpr std::uint64_t kTwistA = 0xB5026F5AA96619E9ULL, kTwistUpper = ~0ULL << 31, kTwistLower = (1ULL << 31) - 1;

template <class T>
[[gnu::always_inline]] inline T twist_word(T a, T b, T c) {
    const T y = (a & kTwistUpper) | (b & kTwistLower);
    return c ^ (y >> 1) ^ ((0 - (y & 1)) & kTwistA);
}

template <int W>
[[gnu::always_inline]] inline void twister_block_w(std::uint64_t* x, double* out) {
    typedef std::uint64_t U __attribute__((vector_size(8 * W)));
    typedef double D __attribute__((vector_size(8 * W)));
    constexpr int N = kTwistN, M = kTwistM;
    // Words 0 .. 155 from the old words ahead of them; 156 .. 310 from the
    // new words 156 places back (W <= 156 of them, all made already) and
    // the old ones ahead; 311 from both ends.
    U a, b, c;
    int k = 0;
    for (; k + W <= N - M; k += W) {
        std::memcpy(&a, x + k, sizeof a);
        std::memcpy(&b, x + k + 1, sizeof b);
        std::memcpy(&c, x + k + M, sizeof c);
        const U y = (a & kTwistUpper) | (b & kTwistLower);
        const U v = c ^ (y >> 1) ^ ((0 - (y & 1)) & kTwistA);
        std::memcpy(x + k, &v, sizeof v);
    }
    for (; k < N - M; ++k) x[k] = twist_word(x[k], x[k + 1], x[k + M]);
    for (; k + W <= N - 1; k += W) {
        std::memcpy(&a, x + k, sizeof a);
        std::memcpy(&b, x + k + 1, sizeof b);
        std::memcpy(&c, x + k + M - N, sizeof c);
        const U y = (a & kTwistUpper) | (b & kTwistLower);
        const U v = c ^ (y >> 1) ^ ((0 - (y & 1)) & kTwistA);
        std::memcpy(x + k, &v, sizeof v);
    }
    for (; k < N - 1; ++k) x[k] = twist_word(x[k], x[k + 1], x[k + M - N]);
    x[N - 1] = twist_word(x[N - 1], x[0], x[M - 1]);
    // Tempering, then the top 53 bits as a real: the two halves of the
    // integer are placed in the fraction of 2^84 and of 2^52 and taken out
    // again, each step exact, so the real is the integer's own.
    static_assert(N % W == 0);
    for (int i = 0; i < N; i += W) {
        U z;
        std::memcpy(&z, x + i, sizeof z);
        z ^= (z >> 29) & 0x5555555555555555ULL;
        z ^= (z << 17) & 0x71D67FFFEDA60000ULL;
        z ^= (z << 37) & 0xFFF7EEE000000000ULL;
        z ^= z >> 43;
        const U v = z >> 11;
        const U hi = (v >> 32) | 0x4530000000000000ULL, lo = (v & 0xFFFFFFFFULL) | 0x4330000000000000ULL;
        D dh, dl;
        std::memcpy(&dh, &hi, sizeof dh);
        std::memcpy(&dl, &lo, sizeof dl);
        const D r = ((dh - 0x1p84) + (dl - 0x1p52)) * 0x1p-53;
        std::memcpy(out + i, &r, sizeof r);
    }
}

void twister_block_2(std::uint64_t* x, double* out) { twister_block_w<2>(x, out); }
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VESK_TWISTER_WIDE 1
__attribute__((target("avx2"))) void twister_block_4(std::uint64_t* x, double* out) { twister_block_w<4>(x, out); }
__attribute__((target("avx512f"))) void twister_block_8(std::uint64_t* x, double* out) { twister_block_w<8>(x, out); }
#endif

using TwisterBlock = void (*)(std::uint64_t*, double*);
TwisterBlock twister_block() {
    static const TwisterBlock f = [] {
#ifdef VESK_TWISTER_WIDE
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return twister_block_8;
        if (__builtin_cpu_supports("avx2")) return twister_block_4;
#endif
        return twister_block_2;
    }();
    return f;
}

// The run's generator: the 64-bit Mersenne Twister exactly as
// std::mt19937_64 defines it (the same seeding, the same draws; the tests
// compare the two over millions of draws and reseeds), kept here so that
// its output can be made a block at a time. The engine regenerates its 312
// words of state once every 312 draws; here the regeneration and the
// tempering of the whole block, and the reals made of it, are done
// together, several words at a time, and the reals are handed out in
// order. A seed
// empties the block, as it makes the engine regenerate on the next draw, so
// no real made before a seed is ever handed out after it.
class BlockTwister {
public:
    static constexpr int kN = kTwistN;

    void seed(std::uint64_t s) {
        x_[0] = s;
        for (int i = 1; i < kN; ++i)
            x_[i] = 6364136223846793005ULL * (x_[i - 1] ^ (x_[i - 1] >> 62)) + static_cast<std::uint64_t>(i);
        start();
    }
    // Two 32-bit values of the sequence per word, the lower first; a state
    // whose bits that count are all zero is replaced as the engine does.
    void seed(std::seed_seq& q) {
        std::uint32_t a[2 * kN];
        q.generate(a, a + 2 * kN);
        bool zero = true;
        for (int i = 0; i < kN; ++i) {
            x_[i] = a[2 * i] | (static_cast<std::uint64_t>(a[2 * i + 1]) << 32);
            zero = zero && (i == 0 ? (x_[0] & kTwistUpper) == 0 : x_[i] == 0);
        }
        if (zero) x_[0] = 1ULL << 63;
        start();
    }
    double next() {
        if (p_ == kN) refill();
        return out_[p_++];
    }
    void take(double* out, std::size_t n) {
        while (n > 0) {
            if (p_ == kN) refill();
            const std::size_t k = std::min(n, static_cast<std::size_t>(kN - p_));
            std::memcpy(out, out_ + p_, k * sizeof(double));
            p_ += static_cast<int>(k);
            out += k;
            n -= k;
        }
    }

private:
    void start() {
        seeded_ = true;
        p_ = kN;
    }
    void refill() {
        if (!seeded_) seed(5489ULL);  // the engine's default seed
        twister_block()(x_, out_);
        p_ = 0;
    }

    std::uint64_t x_[kN] = {};
    alignas(64) double out_[kN] = {};
    int p_ = kN;
    bool seeded_ = false;
};

// Made before any code runs (nothing to construct), seeded on first use.
constinit BlockTwister draws;
}  // namespace

void random_seed(std::int64_t seed) { draws.seed(static_cast<std::uint64_t>(seed)); }

void random_seed_vector(std::span<const std::int32_t> seeds) {
    std::seed_seq seq = seed_sequence(seeds);
    draws.seed(seq);
}

double random_number() { return draws.next(); }

void random_numbers(double* out, std::size_t n) { draws.take(out, n); }

UniformStream::UniformStream(std::span<const std::int32_t> seeds) {
    std::seed_seq seq = seed_sequence(seeds);
    g_.seed(seq);
}

double UniformStream::next() { return unit_real(g_()); }

}  // namespace vesk::platform
