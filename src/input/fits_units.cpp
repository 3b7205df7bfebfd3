/*
 * Keeps the bookkeeping behind the FITS spectrum readers. A FitsHandle takes a unit number when
 * built, opens one file, and gives both back in close(), which its destructor also calls. Reasons
 * for a failed read collect in one process-wide record that belongs to a single file at a time.
 * Two helpers frame a read: one clears the arrays and checks the path, the other turns a
 * logarithmic grid into Å.
 */
#include "input/fits_units.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"
#include "numeric/clearing.h"

namespace vesk::fits_units {

namespace {
std::set<int>& taken() {
    static std::set<int> s;
    return s;
}
}  // namespace

int get() {
    // With 50 and 52 taken the next caller gets 51: released numbers are used again before higher
    // ones.
    int u = 50;
    while (taken().count(u)) ++u;
    taken().insert(u);
    return u;
}

void release(int unit) { taken().erase(unit); }

namespace {
struct Failures {
    std::string file;
    std::vector<std::string> lines;
};
Failures& noted() {
    static Failures f;
    return f;
}
}  // namespace

void clear_failures() { noted() = Failures{}; }

void note_failure(const std::string& file, const std::string& line) {
    // A line for another file drops the lines held so far, so reasons never mix between files.
    if (noted().file != file) noted() = Failures{file, {}};
    noted().lines.push_back(line);
}

void note_status(const std::string& file, const char* tag, int status) {
    if (status == 0) return;
    char text[FLEN_STATUS] = {0};
    ffgerr(status, text);
    note_failure(file, std::string(tag) + " FITS status " + std::to_string(status) + ": " + trim(text));
}

std::vector<std::string> failures(const std::string& file) {
    return noted().file == file ? noted().lines : std::vector<std::string>{};
}

}  // namespace vesk::fits_units

namespace vesk {

FitsHandle::FitsHandle(int verbose) : unit_(fits_units::get()) {
    if (verbose > 0) echo_kv("f_l_unit", ff::tI(unit_));
}

int FitsHandle::open_and_count(const std::string& name, int& status, const char* tag, int verbose) {
    open(name, status);
    int nkeys = 0, nmore = 0;
    // CFITSIO calls do nothing when status is already above 0, so after a failed open the count
    // stays 0.
    ffghsp(fp_, &nkeys, &nmore, &status);
    if (verbose > 0) {
        say_blank();
        echo_tag(tag);
        echo_kv("numbkeys", ff::tI(nkeys));
    }
    return nkeys;
}

void FitsHandle::close(int* status) {
    if (fp_) {
        // Closing uses its own status, so an earlier error in the caller's status is kept.
        int cs = 0;
        ffclos(fp_, &cs);
        fp_ = nullptr;
        if (status && *status == 0) *status = cs;
    }
    if (unit_ >= 0) {
        fits_units::release(unit_);
        // With -1 here a second close, such as the destructor's, cannot release a number that
        // another handle has taken since.
        unit_ = -1;
    }
    // The library keeps its own stack of error texts; the readers report in
    // their own words, so the stack is emptied rather than left to grow.
    ffcmsg();
}

}  // namespace vesk

namespace vesk {

bool start_spectrum_read(const std::string& filename, std::string& name, Vec1<double>& wavelengths,
                         Vec1<double>& fluxes, Vec1<double>& errors, Vec1<double>& flags, int& capacity,
                         int& iskeepon) {
    CleanAClear(wavelengths.span());
    CleanAClear(fluxes.span());
    CleanAClear(errors.span());
    CleanAClear(flags.span());
    iskeepon = 1;
    capacity = std::min({wavelengths.size(), fluxes.size(), errors.size(), flags.size()});
    name = trim(filename);
    if (name.empty() || !platform::is_regular_file(name)) {
        iskeepon = 0;
        return false;
    }
    return true;
}

void log_grid_to_angstrom(Vec1<double>& wavelengths, long n, int linlogon) {
    // One small step decides for the whole grid: 3.5000 followed by 3.5001 differs by 0.0001, and
    // 3.5 becomes about 3162.28. With fewer than two points there is no step to judge, and only
    // linlogon 2 converts.
    bool logarithmic = false;
    for (long i = 2; i <= n && !logarithmic; ++i)
        if (wavelengths(i) - wavelengths(i - 1) < 0.01) logarithmic = true;
    if (logarithmic || linlogon == 2)
        for (long i = 1; i <= n; ++i) wavelengths(i) = std::pow(10.0, wavelengths(i));
}

}  // namespace vesk
