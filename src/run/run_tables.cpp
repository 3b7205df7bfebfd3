#include "run/run_tables.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"
#include "products/report_ascii.h"
#include "products/tables_export.h"
#include "products/tables_format.h"
#include "run/locks.h"
#include "run/output_name.h"
#include "run/spectrum_outcome.h"
#include "run/step_m_fits.h"

namespace vesk {

namespace {

constexpr int kTableUnit = 23;  // the channel the tables are known by

bool given(const std::string& s) {
    const std::string w = first_word(s);
    return !w.empty() && w != "NONE";
}

std::string directory_of(const std::string& path) {
    const std::size_t k = path.find_last_of('/');
    if (k == std::string::npos) return ".";
    return k == 0 ? "/" : path.substr(0, k);
}

// What one table holds: its first lines and where each line ends.
struct TableScan {
    std::string path;
    int header = 0;  // lines of its header
    bool exists = false;
    int error = 0;                   // why it could not be read
    std::vector<std::string> head;   // its first lines, up to the header, without line feed
    int known = 0;                   // lines counted before, not read again (their ends are not in `ends`)
    std::int64_t known_end = 0;      // offset after the last of them
    std::vector<std::int64_t> ends;  // offset after each line feed read
    std::int64_t size = 0;
    std::int64_t head_end = -1;  // offset after the header, once it is whole
    platform::FileId id;
    // The first field of each whole row: the spectrum it belongs to. Those
    // of the rows counted before stand in `known_keys`, those read now in
    // `keys`.
    const std::vector<std::string>* known_keys = nullptr;
    std::vector<std::string> keys;

    int lines() const { return known + static_cast<int>(ends.size()); }
    bool holds_row(const std::string& key) const {
        const auto in = [&](const std::vector<std::string>& v) { return std::find(v.begin(), v.end(), key) != v.end(); };
        return in(keys) || (known_keys != nullptr && in(*known_keys));
    }
    int rows() const { return std::max(0, lines() - header); }
    std::int64_t last_end() const { return ends.empty() ? known_end : ends.back(); }
    bool unfinished() const { return size > last_end(); }
};

// What this copy saw of a table the last time the pair was whole. The rows
// of a table only grow while copies share it: a copy cuts a table back only
// to the rows its partner has, never below a point where both were whole.
// So the next look at the same file reads only what was added since, after
// checking that it is the same file and that its header and the last bytes
// before that point are still those seen; a table replaced or moved, or
// shorter than that point, is read whole again, and so is a pair that
// needs mending. (A hand edit in the middle of a table that keeps its
// header, its last 4 KiB and its length is not noticed.)
// Without this, every spectrum would read both tables from their start,
// and a long list would slow down with every row it adds.
struct SeenTable {
    platform::FileId id;
    int lines = 0;
    std::int64_t end = 0;  // offset after the last line seen
    std::vector<std::string> head;
    std::string head_bytes;  // the header as it stands in the file
    std::string last_bytes;  // the bytes before `end`
    std::vector<std::string> keys;  // the first field of each row seen
};
constexpr std::int64_t kSeenBytes = 4096;

std::map<std::string, SeenTable>& seen_tables() {
    static std::map<std::string, SeenTable> seen;
    return seen;
}

std::int64_t& bytes_scanned() {
    static std::int64_t n = 0;
    return n;
}

// A table's name as a key that does not depend on the working directory.
std::string table_key(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

// Bytes [from, from + length) of a table, and the file they came from.
bool read_range(const std::string& path, std::int64_t from, std::int64_t length, std::string& out,
                platform::FileId& id) {
    out.clear();
    const int err = platform::read_pieces(
        path, [&](std::string_view piece) { out.append(piece); }, from, length, &id);
    bytes_scanned() += static_cast<std::int64_t>(out.size());
    return err == 0 && static_cast<std::int64_t>(out.size()) == length;
}

// The point from which a table needs reading: the end of what was seen, when
// the file is the one seen and still holds it; otherwise nothing is known.
const SeenTable* still_seen(const std::string& path) {
    const auto it = seen_tables().find(table_key(path));
    if (it == seen_tables().end()) return nullptr;
    const SeenTable& s = it->second;
    if (platform::file_size(path) < s.end) return nullptr;
    std::string bytes;
    platform::FileId id;
    const std::int64_t head = static_cast<std::int64_t>(s.head_bytes.size());
    if (!read_range(path, 0, head, bytes, id) || !(id == s.id) || bytes != s.head_bytes) return nullptr;
    const std::int64_t last = static_cast<std::int64_t>(s.last_bytes.size());
    if (!read_range(path, s.end - last, last, bytes, id) || !(id == s.id) || bytes != s.last_bytes) return nullptr;
    return &s;
}

TableScan scan_table(const std::string& path, int header, bool use_seen) {
    TableScan t;
    t.path = path;
    t.header = header;
    t.exists = platform::exists(path);
    if (!t.exists) return t;
    if (header == 0) t.head_end = 0;
    const SeenTable* seen = use_seen ? still_seen(path) : nullptr;
    if (seen != nullptr) {
        t.head = seen->head;
        t.head_end = static_cast<std::int64_t>(seen->head_bytes.size());
        t.known = seen->lines;
        t.known_end = t.size = seen->end;
        t.known_keys = &seen->keys;
    }
    std::string current;  // the header line being gathered
    std::string key;      // the first field of the row being read
    bool in_key = false, key_done = false;
    // Gathers the first field of a row line from a stretch of it.
    const auto gather_key = [&](std::string_view part) {
        for (const char c : part) {
            if (key_done) return;
            if (c == ' ' || c == '\t') {
                if (in_key) key_done = true;
            } else {
                in_key = true;
                key += c;
            }
        }
    };
    platform::FileId id;
    t.error = platform::read_pieces(
        path,
        [&](std::string_view piece) {
            bytes_scanned() += static_cast<std::int64_t>(piece.size());
            std::size_t from = 0;
            while (from < piece.size()) {
                const void* hit = std::memchr(piece.data() + from, '\n', piece.size() - from);
                const std::size_t to = hit != nullptr
                                           ? static_cast<std::size_t>(static_cast<const char*>(hit) - piece.data())
                                           : piece.size();
                const bool in_header = static_cast<int>(t.head.size()) < header;
                if (in_header) current.append(piece.substr(from, to - from));
                else gather_key(piece.substr(from, to - from));
                if (hit == nullptr) break;
                t.ends.push_back(t.size + static_cast<std::int64_t>(to) + 1);
                if (in_header) {
                    t.head.push_back(std::move(current));
                    current.clear();
                    if (static_cast<int>(t.head.size()) == header) t.head_end = t.ends.back();
                } else {
                    t.keys.push_back(std::move(key));
                    key.clear();
                    in_key = key_done = false;
                }
                from = to + 1;
            }
            t.size += static_cast<std::int64_t>(piece.size());
        },
        t.size, -1, &id);
    t.id = id;
    if (seen != nullptr && !(id == seen->id)) return scan_table(path, header, false);  // replaced meanwhile
    return t;
}

// Keeps what a whole table holds up to its last line, for the next look.
void remember(TableScan& t) {
    SeenTable s;
    s.id = t.id;
    s.lines = t.lines();
    s.end = t.last_end();
    s.head = t.head;
    std::string head_bytes, last_bytes;
    platform::FileId id;
    const std::int64_t last = std::min(kSeenBytes, s.end);
    if (t.head_end < 0 || !read_range(t.path, 0, t.head_end, head_bytes, id) || !(id == t.id) ||
        !read_range(t.path, s.end - last, last, last_bytes, id) || !(id == t.id)) {
        seen_tables().erase(table_key(t.path));
        return;
    }
    s.head_bytes = std::move(head_bytes);
    s.last_bytes = std::move(last_bytes);
    // The rows seen before, then those read now: moved, not copied, so that
    // a long table costs no more at each look.
    SeenTable& kept = seen_tables()[table_key(t.path)];
    if (t.known_keys == &kept.keys) s.keys = std::move(kept.keys);
    t.known_keys = nullptr;
    s.keys.insert(s.keys.end(), std::make_move_iterator(t.keys.begin()), std::make_move_iterator(t.keys.end()));
    t.keys.clear();
    kept = std::move(s);
}

void forget(const TableScan& t) { seen_tables().erase(table_key(t.path)); }

// The bytes of a table from `offset` on.
int read_tail(const std::string& path, std::int64_t offset, std::string& tail) {
    tail.clear();
    return platform::read_pieces(
        path, [&](std::string_view piece) { tail.append(piece); }, offset);
}

// Whether the spectrum's rows went in: the system's error number of the
// failure that kept them out (0 when written or there already) and the
// table it concerned.
struct RowsWritten {
    int error = 0;
    std::string table;
};

// A pair that cannot be read, mended or written: terminal, run log, spectrum's log.
RowsWritten tables_problem(const std::string& table, std::vector<std::string> detail, int err) {
    detail.insert(detail.begin(), msg38(trim(mv.fcomment) + " Tables not written"));
    detail.push_back("... reason: " + platform::error_text(err));
    detail.push_back("... The spectrum goes on without its table rows");
    problem(Banner::FIT, detail, mv.arqglogs, true);
    log_problem(mv.arq_logs, Banner::FIT, detail);
    return {err, table};
}

// Compares a table's identity lines with this run's; prints each
// difference. A table whose header ends before the identity is not checked.
bool same_inputs(const TableScan& t) {
    if (static_cast<int>(t.head.size()) < kIdentityLines) return true;
    bool same = true;
    for (const IdentityField& f : table_identity(mv)) {
        const std::string theirs = header_value(t.head[static_cast<std::size_t>(f.line - 1)]);
        if (theirs == f.value) continue;
        same = false;
        say4("... " + f.label.substr(2) + f.value + " " + theirs);
    }
    return same;
}

[[noreturn]] void different_inputs(const TableScan& t, HeldPair& pair) {
    say4("... Different ingredients used to create table");
    log_problem(mv.arqglogs, Banner::FIT,
                {msg38(trim(mv.fcomment) + " Different ingredients"), "... table: " + t.path,
                 "... made with another list, directory, base, configuration, mask or extinction law"});
    release_table_locks(pair);
    end_run(kExitError);
}

// What the pair needs before the rows go in.
struct Mend {
    std::vector<const TableScan*> aside;                // moved aside (a fresh pair follows)
    std::vector<std::pair<const TableScan*, int>> cut;  // cut back to this many rows
    std::vector<std::string> why;                       // said before the mending
};

// Performs the mend, saying and logging each step; the error that stopped it, if any.
RowsWritten mend_pair(const Mend& m) {
    std::vector<std::string> done = m.why;
    for (const auto& [t, rows] : m.cut) {
        const std::int64_t offset = t->ends[static_cast<std::size_t>(t->header + rows - 1)];
        std::string tail;
        int err = read_tail(t->path, offset, tail);
        std::string kept;
        if (err == 0) kept = keep_cut_lines(t->path, tail, &err);
        if (err == 0 && !platform::truncate_file(t->path, offset)) err = errno != 0 ? errno : EIO;
        if (err != 0)
            return tables_problem(t->path, {"... table: " + t->path, "... could not be cut back to its rows"}, err);
        const long long lines = std::count(tail.begin(), tail.end(), '\n') + (!tail.empty() && tail.back() != '\n');
        done.push_back("... Cut back to " + std::to_string(rows) + " rows: " + t->path);
        done.push_back("... " + std::to_string(lines) + " line(s) kept in " + kept);
        say4(done[done.size() - 2]);
        say4(done.back());
    }
    for (const TableScan* t : m.aside) {
        int err = 0;
        const std::string name = move_table_aside(t->path, &err);
        if (name.empty()) return tables_problem(t->path, {"... table: " + t->path, "... could not be moved aside"}, err);
        done.push_back("... Moved aside: " + t->path + " -> " + name);
        say4(done.back());
    }
    if (!m.cut.empty() || !m.aside.empty()) {
        done.insert(done.begin(), trim(mv.fcomment) + " run-wide tables mended");
        log_block(mv.arqglogs, done);
    }
    return {};
}

// Everything done while the pair is held.
RowsWritten tables_under_lock(const TableNames& names, HeldPair& pair) {
    TableScan st, el;
    int n = 100, k = 100, j = 0, loopunit = 1;
    Mend m;
    // A row of this spectrum in the pair already: written by a copy that was
    // killed before the spectrum's report replaced its placeholder, and the
    // spectrum fitted again once the user removed that placeholder.
    const std::string key = table_row_key(mv);
    bool already = false;
    // A pair that needs mending is read whole, so that the mend knows every
    // line end it may cut at.
    for (const bool quick : {true, false}) {
        st = scan_table(names.stats, kStatsHeaderLines, quick);
        el = scan_table(names.lines, kLinesHeaderLines, quick);
        for (const TableScan* t : {&st, &el})
            if (t->exists && t->error != 0) {
                forget(*t);
                return tables_problem(t->path, {"... table: " + t->path, "... could not be read"}, t->error);
            }

        n = 100, k = 100, j = 0, loopunit = 1;
        m = Mend{};
        if (st.exists && el.exists) {
            n = k = 0;
            if (!same_inputs(st)) different_inputs(st, pair);
            if (!same_inputs(el)) different_inputs(el, pair);
            for (const TableScan* t : {&st, &el})
                if (t->lines() < t->header)
                    m.why.push_back("... " + t->path + " holds " + std::to_string(t->lines()) +
                                    " whole line(s), fewer than its header");
            if (!m.why.empty()) {
                m.aside = {&st, &el};
            } else {
                j = el.rows();
                const int rows = std::min(st.rows(), el.rows());
                if (st.rows() != el.rows())
                    m.why.push_back("... Rows differ: " + std::to_string(st.rows()) + " and " +
                                    std::to_string(el.rows()));
                for (const TableScan* t : {&st, &el}) {
                    if (t->unfinished()) m.why.push_back("... " + t->path + " ends in an unfinished line");
                    if (t->rows() > rows || t->unfinished()) m.cut.emplace_back(t, rows);
                }
                loopunit = rows + 2;
            }
        } else {
            for (const TableScan* t : {&st, &el})
                if (t->exists) {
                    m.why.push_back("... " + t->path + " stands without its partner");
                    m.aside.push_back(t);
                }
        }
        const bool whole = loopunit > 1 && m.cut.empty() && m.aside.empty();
        if (whole) {
            already = st.holds_row(key) || el.holds_row(key);
            remember(st);
            remember(el);
            break;
        }
        // A pair to be mended was read whole: the rows that stay once it is
        // cut back to the rows both tables hold.
        const auto kept_rows_hold = [&](const TableScan& t) {
            const auto end = t.keys.begin() + std::min<std::ptrdiff_t>(loopunit - 2, std::ssize(t.keys));
            return std::find(t.keys.begin(), end, key) != end;
        };
        already = loopunit > 1 && (kept_rows_hold(st) || kept_rows_hold(el));
        forget(st);
        forget(el);
        if (st.known == 0 && el.known == 0) break;
    }
    say(ff::format("(4x,a,3(i5))", {std::string("... loopunit ==>"), loopunit, j, n}));
    if (n >= 1 || k >= 1 || loopunit == 1 || !m.cut.empty()) {
        say4("... Removed tables, but why?");
        say(ff::listed({n, k, loopunit}));
        for (const std::string& w : m.why) say4(w);
        if (RowsWritten r = mend_pair(m); r.error != 0) return r;
        if (loopunit == 1) say4("... A fresh pair of tables starts");
    }
    if (already) {
        const std::vector<std::string> lines = {
            trim(mv.fcomment) + " table rows already written: " + key + " has its row in " + names.stats +
            "; nothing added"};
        say4(lines[0]);
        log_block(mv.arqglogs, lines);
        return {};
    }
    RowsWritten r;
    r.error = Export_List(loopunit, kTableUnit, names.stats, names.lines, &r.table);
    return r;
}

}  // namespace

std::int64_t table_bytes_read() { return bytes_scanned(); }

std::string table_suffix(const std::string& arqtsuff, const std::string& arq_suff) {
    std::string s;
    if (given(arqtsuff))
        s = first_word(arqtsuff);
    else if (given(arq_suff))
        s = normalised_suffix(arq_suff);  // as the loop has made it
    else
        return s;
    if (s.back() == '_' || s.back() == '.') s.pop_back();
    if (!s.empty() && s.front() != '_' && s.front() != '.' && char_count(s) >= 2) s = "." + s;
    return s;
}

TableNames table_names(const std::string& tabledir, const std::string& lst_gals, const std::string& arqtsuff,
                       const std::string& arq_suff) {
    TableNames t;
    t.list = first_word(lst_gals);
    if (!t.list.empty() && (t.list.back() == '_' || t.list.back() == '.')) t.list.pop_back();
    const std::string dir = first_word(tabledir), suffix = table_suffix(arqtsuff, arq_suff);
    t.stats = dir + "SampleStatistics_" + t.list + suffix + ".table";
    t.lines = dir + "SampleEmissionEL_" + t.list + suffix + ".table";
    return t;
}

namespace {

// The table block; `hold` starts once this copy holds the pair's locks.
RowsWritten tables_block(std::optional<platform::SignalHold>& hold) {
    if (mv.isliston != 1) return {};
    mv.table_stamp = fdate();
    const TableNames names = table_names(mv.tabledir, mv.lst_gals, mv.arqtsuff, mv.arq_suff);
    mv.arq_aux1 = names.stats;
    mv.arq_aux2 = names.lines;
    mv.arq_lixo = names.list;
    // A table directory that is not there is said at once, not after a
    // lock's worth of attempts.
    const std::string dir = directory_of(names.stats);
    if (!platform::is_directory(dir))
        return tables_problem(names.stats, {"... table directory: " + dir},
                              platform::exists(dir) ? ENOTDIR : ENOENT);
    HeldPair pair = take_table_locks(names.stats + ".lock", names.lines + ".lock", product_name("_1D.fits"));
    if (pair.error != 0) return tables_problem(names.stats, {"... lock files: " + names.stats + ".lock"}, pair.error);
    hold.emplace();
    const RowsWritten r = tables_under_lock(names, pair);
    release_table_locks(pair);
    return r;
}

}  // namespace

int run_wide_tables() {
    std::optional<platform::SignalHold> hold;
    return tables_block(hold).error;
}

void text_report() {
    if (mv.isoutput != 2 && mv.isoutput != 3) return;
    mv.output_file = product_name(".ascii");
    const int slot = mv.num_base + 2;
    mv.power_law_exponent =
        mv.isnebcpl == 1 && slot >= 1 && slot <= mv.exploded.size() ? mv.exploded(slot) - 2.0 : -9.0;
    if (!ExportASCII(report_inputs(mv))) product_not_written(trim(mv.output_file));
}

void tables_and_report(const std::function<void()>& images) {
    // A copy stopped after this spectrum's rows went in but before its
    // report was written would lose its placeholder to the signal cleanup,
    // and the next run would fit the spectrum again and add its rows a
    // second time. So from the moment the locks are held (not while waiting
    // for them) until the placeholder is kept, stopping signals wait; the
    // rows and the report take moments.
    std::optional<platform::SignalHold> hold;
    if (const RowsWritten r = tables_block(hold); r.error != 0) {
        // A spectrum without its rows is not done: it gives up its claim
        // (and writes no report, which would mark it done), so the next run
        // over the list fits it again and appends its rows then.
        table_rows_not_written(r.table, r.error);
        release_claim();
        return;
    }
    if (images) images();
    text_report();
    if (hold) spectrum_products_written();
}

}  // namespace vesk
