#include "cli/list_file.h"

#include <iostream>
#include <optional>
#include <sys/stat.h>

#include "cli/command_line.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"
#include "numeric/text_files.h"

namespace vesk {

namespace {

constexpr int kMaxListed = 100000;   // entries counted and tested at most

std::optional<lr::LineSource>& open_list() {
    static std::optional<lr::LineSource> list;
    return list;
}

std::string& claimed_log() {
    static std::string name;
    return name;
}
// The claimed log, registered so that a copy stopped by a signal before it
// wrote anything into it does not leave an empty log behind.
int& claimed_log_ticket() {
    static int ticket = -1;
    return ticket;
}

// The list from its first line again (the file closed and opened anew).
bool reopen(const std::string& path) {
    open_list() = lr::LineSource::open(path);
    return open_list().has_value();
}

[[noreturn]] void unreadable_list(const std::string& path) {
    open_list().reset();
    problem(Banner::FIT, {trim(mv.fcomment) + "... List file unreadable @@@", "... lst_gals: " + trim(path)},
            mv.arqglogs, true);
    std::cout.flush();
    end_run(kExitError);
}

[[noreturn]] void no_spectrum(const std::string& path, int count) {
    bool blank_only = false;
    if (auto all = lr::LineSource::open(path)) {
        std::vector<std::string> it;
        blank_only = !all->next_items(it);
    }
    std::vector<std::string> lines = {trim(mv.fcomment) + "... No spectrum in list file", "... lst_gals: " + trim(path)};
    if (blank_only) lines.push_back("... the list holds only blank lines");
    else lines.push_back("... N_models: " + std::to_string(count) + " (the number of spectra, read from line 1)");
    open_list().reset();
    problem(Banner::FIT, lines, mv.arqglogs, true);
    std::cout.flush();
    end_run(kExitError);
}

// One list-directed read of a name and a distance. A line that holds only a
// name lets the read run on into the next line for the distance; a name on
// the last line without one is an entry without a distance.
enum class PairRead { Ok, End, NotNumber };
PairRead read_name_and_distance(lr::LineSource& src) {
    std::vector<std::string> it;
    if (!src.next_items(it)) return PairRead::End;
    mv.arq_gals = it[0];
    std::string dist;
    if (it.size() >= 2) {
        dist = it[1];
    } else {
        std::vector<std::string> more;
        // Taken as carrying distances, such a list would make the loop
        // look past its end for the last one and end the run before the
        // last spectrum.
        if (!src.next_items(more)) return PairRead::NotNumber;
        dist = more[0];
    }
    double d = 0.0;
    if (!lr::to_real(dist, d)) return PairRead::NotNumber;
    mv.l_dismpc = d;
    return PairRead::Ok;
}

// The first line of the list, from line `from` on, that carries a number
// after its name; 0 when none does.
int first_distance_line(const std::string& path, int from, std::string& text) {
    auto src = lr::LineSource::open(path);
    if (!src) return 0;
    std::string_view line;
    while (src->next_line(line)) {
        if (src->line_number() < from) continue;
        lr::LineSource one{std::string(line)};
        std::vector<std::string> it;
        double d = 0.0;
        if (one.next_items(it) && it.size() >= 2 && lr::to_real(it[1], d)) {
            text = trim(std::string(line));
            return src->line_number();
        }
    }
    return 0;
}

// Distances written in a list that does not use them: said once, on the
// terminal and in the run log, so that masses and luminosities are not
// quietly computed at the distance of -d (10 Mpc when it is not given).
void say_unused_distances(const std::string& path, int from, const std::string& why) {
    std::string text;
    const int at = first_distance_line(path, from, text);
    if (at == 0) return;
    problem(Banner::FIT,
            {msg38(trim(mv.fcomment) + " Distances in list unused"), "... lst_gals: " + trim(path),
             "... first at line " + std::to_string(at) + ": " + text, "... " + why,
             "... the distance of -d (else 10 Mpc) holds for every spectrum"},
            mv.arqglogs, true);
}

void counting_path(const std::string& path) {
    const std::string tag = trim(mv.fcomment);
    say_blank();
    say4("[PROBLEM_FIT] " + std::string(50, '@'));
    say4(tag + " Warning in list file @@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
    say4(tag + " No number of spectra @@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
    say4(tag + " Estimating N lines @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");

    // Distance pass: does every entry carry a distance?
    if (!reopen(path)) unreadable_list(path);
    const double given = mv.l_dismpc;
    PairRead last = PairRead::Ok;
    for (int n = 0; n < kMaxListed; ++n) {
        last = read_name_and_distance(*open_list());
        if (last != PairRead::Ok) break;
    }
    if (last == PairRead::End) mv.isdiston = mv.l_dismpc > 0.0 ? 1 : 0;
    else if (last == PairRead::NotNumber) mv.isdiston = 0;
    else mv.isdiston = 1;
    // Without a distance on every entry the loop reads names only: a
    // distance met on some line must not stand for every spectrum.
    if (mv.isdiston == 0) {
        mv.l_dismpc = given;
        say_unused_distances(path, 1, "distances count only when every entry carries one above 0");
    }

    // Counting pass: names, and whether each spectrum is there.
    if (!reopen(path)) unreadable_list(path);
    mv.ndoexist = mv.ndoesnot = 0;
    int count = 0;
    std::vector<std::string> it;
    while (count < kMaxListed && open_list()->next_items(it)) {
        mv.arq_gals = it[0];
        ++count;
        if (Ver_Dir_Arc(trim(mv.gals_dir) + mv.arq_gals, 0)) ++mv.ndoexist;
        else ++mv.ndoesnot;
    }
    mv.n_models = count;

    if (mv.ndoesnot > 1) {
        std::vector<std::string> lines = {
            ff::tI(mv.ndoesnot, 15) + " out of " + ff::tI(mv.n_models, 15) +
                " files do not exist in your list file. Verify!",
            "... lst_gals: " + trim(mv.lst_gals),
            "... gals_dir: " + trim(mv.gals_dir),
        };
        say_blank();
        for (const auto& l : lines) say4(l);
        log_block(mv.arqglogs, lines);
    }
    if (mv.n_models > 0 && static_cast<double>(mv.ndoesnot) / static_cast<double>(mv.n_models) > 0.2) {
        const std::string line = "More than 20% spectra do not exist in your list file";
        say4(line);
        log_block(mv.arqglogs, {line});
        open_list().reset();
        std::cout.flush();
        end_run(kExitError);
    }
    say4("... However, the runs will continue...");
    if (!reopen(path)) unreadable_list(path);
}

}  // namespace

void name_run_log() {
    mv.set = "--/: ";
    strip(mv.string_t, mv.set);
    const std::string stamp = mv.string_t;
    const std::string base = "./VESK_" + trim(stamp);
    // Two runs started together must not share a log or remove each
    // other's: a name is taken only when this run creates the file.
    std::string name;
    bool created = false;
    for (int n = 1; n <= 1000; ++n) {
        name = n == 1 ? base + ".LOG" : base + "_" + std::to_string(n) + ".LOG";
        if (platform::create_registered(name, {}, platform::Cleanup::RemoveIfEmpty, claimed_log_ticket()) == 0) {
            created = true;
            break;
        }
        if (!platform::exists(name)) break;   // cannot be created here at all
    }
    mv.arqglogs = name;
    claimed_log() = created ? name : std::string();
}

void release_run_log() {
    platform::unregister_cleanup(claimed_log_ticket());
    claimed_log_ticket() = -1;
    const std::string& name = claimed_log();
    if (name.empty()) return;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) platform::remove_file(name);
    claimed_log().clear();
}

void open_list_file(const std::string& path) {
    mv.isliston = 1;
    if (!platform::is_regular_file(path) || !reopen(path)) unreadable_list(path);
    std::string first;
    if (!open_list()->next_line(first)) {
        // An empty list.
        const std::vector<std::string> lines = {trim(mv.fcomment) + "... Ending of list file @@@@"};
        problem(Banner::FIT, lines, mv.arqglogs, true);
        open_list().reset();
        std::cout.flush();
        end_run(kExitError);
    }
    int n = 0;
    if (read_i15(first, n)) {
        // The count line: the list stays at its second line. A list that
        // announces no spectrum, or holds nothing but blank lines, is no
        // list to run on: said so, and the run ends with an error.
        mv.n_models = n;
        if (n <= 0) no_spectrum(path, n);
        say_unused_distances(path, 2, "a list with a count line uses none");
        return;
    }
    counting_path(path);
}

lr::LineSource* list_file() { return open_list() ? &*open_list() : nullptr; }

void close_list_file() { open_list().reset(); }

}  // namespace vesk
