#include "products/tables_export.h"

#include <cerrno>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "common/text.h"
#include "products/tables_format.h"

namespace vesk {

namespace {

std::function<void(int)>& write_hook() {
    static std::function<void(int)> h;
    return h;
}
void at_hook(int stage) {
    if (write_hook()) write_hook()(stage);
}

// yyyymmdd-hhmmss of the local time now.
std::string stamp() {
    const platform::DateTime t = platform::local_now();
    return ff::I(t.year, 4, 4) + ff::I(t.month, 2, 2) + ff::I(t.day, 2, 2) + "-" + ff::I(t.hour, 2, 2) +
           ff::I(t.minute, 2, 2) + ff::I(t.second, 2, 2);
}

// Tries table + "." + kind + "-" + stamp, then with "-2", "-3" ..., until
// make() creates one; returns it, or empty (with the reason in err) when
// make() fails for another reason than a taken name.
template <class Make>
std::string dated_file(const std::string& table, std::string_view kind, Make make, int& err) {
    const std::string base = table + "." + std::string(kind) + "-" + stamp();
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        err = make(name);
        if (err == 0) return name;
        if (err != EEXIST) return {};
    }
    return {};
}

// A table that could not be written: terminal, run log and spectrum's log.
// `kept` is false when the statistics row written a moment before could not
// be taken back: the pair is then uneven until the next writer cuts it back
// to the rows both tables hold.
void report_not_written(const std::string& table, const std::string& reason, bool kept = true) {
    const std::vector<std::string> lines = {
        msg38("[Export_List] table row not written"), "... table: " + table, "... reason: " + reason,
        kept ? "... Both tables kept as they were"
             : "... Statistics row not taken back: the pair is mended when next written"};
    problem(Banner::FIT, lines, mv.arqglogs, true);
    log_problem(mv.arq_logs, Banner::FIT, lines);
}

// Starts the pair: any file standing at a table's name is moved aside, then
// each table is made whole and linked into place; `between` runs once the
// statistics table is made, before the emission-line table is tried. The
// statistics table made here goes again when the emission-line table cannot
// follow it.
template <class Between>
int start_pair(const std::string& st, const std::string& el, const std::string& strow, const std::string& elrow,
               Between between, std::string& failed) {
    for (const std::string& t : {st, el}) {
        if (!platform::exists(t)) continue;
        int err = 0;
        const std::string aside = move_table_aside(t, &err);
        if (aside.empty()) {
            report_not_written(t, "could not be moved aside: " + platform::error_text(err));
            failed = t;
            return err;
        }
        log_block(mv.arqglogs, {"[Export_List] table moved aside: " + t + " -> " + aside});
    }
    const auto publish = [](const std::string& t, const std::string& content) {
        errno = 0;
        switch (platform::publish_new(t, content)) {
            case platform::NewFile::Created:
                return 0;
            case platform::NewFile::Existed:
                return EEXIST;
            case platform::NewFile::Failed:
                break;
        }
        return errno != 0 ? errno : EIO;
    };
    const auto why = [](int err) {
        return err == EEXIST ? std::string("made meanwhile by another writer") : platform::error_text(err);
    };
    int err = publish(st, stats_table_header(mv) + strow);
    if (err != 0) {
        report_not_written(st, why(err));
        failed = st;
        return err;
    }
    at_hook(1);
    between();
    err = publish(el, lines_table_header(mv) + elrow);
    at_hook(2);
    if (err != 0) {
        // Made by this call a moment ago: the pair stays absent.
        const bool kept = platform::remove_file(st);
        report_not_written(el, why(err), kept);
        failed = el;
        return err;
    }
    return 0;
}

// Appends one row to each table (`between` as for start_pair); a failure
// leaves both as they were.
template <class Between>
int append_rows(const std::string& st, const std::string& el, const std::string& strow, const std::string& elrow,
                Between between, std::string& failed) {
    const std::int64_t st_size = platform::file_size(st);
    int err = platform::append_whole(st, strow);
    if (err != 0) {
        report_not_written(st, platform::error_text(err));
        failed = st;
        return err;
    }
    at_hook(1);
    between();
    err = platform::append_whole(el, elrow);
    at_hook(2);
    if (err != 0) {
        // The statistics row goes again, so both tables keep the same spectra.
        const bool kept = st_size < 0 ? platform::remove_file(st) : platform::truncate_file(st, st_size);
        report_not_written(el, platform::error_text(err), kept);
        failed = el;
        return err;
    }
    return 0;
}

}  // namespace

void set_table_write_hook(std::function<void(int)> hook) { write_hook() = std::move(hook); }

std::string move_table_aside(const std::string& table, int* error) {
    int err = 0;
    std::string name = dated_file(
        table, "aside",
        [&](const std::string& candidate) {
            // The new name is made only if absent, then the table takes its place.
            const int made = platform::create_exclusive_status(candidate);
            if (made != 0) return made;
            if (platform::rename_file(table, candidate)) return 0;
            const int why = errno != 0 && errno != EEXIST ? errno : EIO;
            platform::remove_file(candidate);
            return why;
        },
        err);
    if (error != nullptr) *error = err;
    return name;
}

std::string keep_cut_lines(const std::string& table, std::string_view lines, int* error) {
    int err = 0;
    std::string name = dated_file(
        table, "cut", [&](const std::string& candidate) { return platform::create_exclusive_status(candidate, lines); },
        err);
    if (error != nullptr) *error = err;
    return name;
}

int Export_List(int loopunit, int num_unit, const std::string& stats_table, const std::string& lines_table,
                std::string* failed_table) {
    (void)num_unit;  // the tables are opened by name
    const std::string st = first_word(stats_table), el = first_word(lines_table);
    const bool talk = mv.fverbose > 0;
    if (talk) {
        say_blank();
        echo_tag("[Export_List]");
        say4("... StatsFil: " + st);
    }
    const std::string strow = stats_table_row(mv), elrow = lines_table_row(mv);
    // The emission-line table is named when it is about to be written, after
    // the statistics table and anything said about it.
    const auto between = [&] {
        if (talk) say4("... EMLs_Fil: " + el);
    };
    std::string failed;
    const int status = loopunit == 1 ? start_pair(st, el, strow, elrow, between, failed)
                                     : append_rows(st, el, strow, elrow, between, failed);
    if (failed_table != nullptr) *failed_table = failed;
    if (talk) echo_tag("[Export_List]");
    return status;
}

}  // namespace vesk
