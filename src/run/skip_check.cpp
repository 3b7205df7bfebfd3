#include "run/skip_check.h"

#include <cerrno>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"
#include "numeric/text_files.h"
#include "run/spectrum_outcome.h"
#include "run/step_m_fits.h"

namespace vesk {

std::string product_to_test() {
    switch (mv.isoutput) {
    case 1: return product_name("_1D.fits");
    case 2:
    case 3: return product_name(".ascii");
    default: return product_name("");
    }
}

namespace {

void say_exists(const std::string& file_out) {
    say4("... IsSkipOn: " + ff::I(mv.isskipon, 1));
    say4("... filexist: " + ff::L(true, 1));
    say4("... arq_outs: " + trim(file_out) + " exists");
}

// Writes the placeholder, created only if absent. Taken: this copy has the
// spectrum. Elsewhere: another copy created the name first, the spectrum is
// skipped. A placeholder that cannot be written at all is no sign of
// another copy: it is reported with the path and the system's reason, and
// the spectrum, taken by this copy, is dropped.
void claim(const std::string& file_out) {
    say4("... arq_outs: " + trim(mv.arq_outs));
    say4("... IsSkipOn: " + ff::I(mv.isskipon, 1));
    say4("... filexist: " + ff::L(false, 1));
    std::string stamp = fdate();
    mv.string_t = stamp;
    std::string text = std::string(kIndent) + "... arq_outs: " + trim(mv.arq_outs) + "\n" +
                       std::string(kIndent) + "... filexist: " + ff::L(false, 3) + "\n" +
                       std::string(kIndent) + "... IsSkipOn: " + ff::I(mv.isskipon, 1) + "\n" +
                       std::string(kIndent) + "VESK - " + stamp + "\n";
    int ticket = -1;
    const int err = platform::create_registered(file_out, text, platform::Cleanup::RemoveIfSame, ticket);
    if (err == 0) {
        spectrum_taken(ticket);
    } else if (err == EEXIST) {
        say_exists(file_out);
        spectrum_skipped();
        mv.iskeepon = 0;
    } else {
        problem(Banner::FIT,
                {msg38(trim(mv.fcomment) + " Placeholder not written"), "... file_out: " + trim(file_out),
                 "... Reason: " + platform::error_text(err)},
                mv.arqglogs, true);
        spectrum_taken(-1);
        drop_reason("its placeholder " + trim(file_out) + " could not be written: " + platform::error_text(err));
        spectrum_failed("b");
    }
}

// Splits a date stamp "y/m/d h:m:s:ms" (hyphens already blanked) into its
// parts and prints the stamp and the parts, one free-format line each.
void print_stamp_parts(const std::string& stamp) {
    std::string s = trim(stamp);
    std::vector<std::string> parts;
    std::size_t p = 0;
    auto cut = [&](const std::string& stops) {
        std::size_t e = s.find_first_of(stops, p);
        if (e == std::string::npos) e = s.size();
        parts.push_back(trim(s.substr(p, e - p)));
        p = std::min(s.size(), e + 1);
        while (p < s.size() && s[p] == ' ') ++p;
    };
    cut("/");
    cut("/");
    cut(" ");
    cut(":");
    cut(":");
    cut(":");
    say(ff::listed({s}));
    for (const auto& part : parts) say(ff::listed({part}));
}

void delay_mode(const std::string& file_out) {
    bool exists = Ver_Dir_Arc(file_out, mv.prolixon);
    if (!exists) {
        claim(file_out);
        return;
    }
    say_exists(file_out);
    say4("... Checking: output format");
    std::vector<std::string> lines;
    if (auto src = lr::LineSource::open(file_out)) {
        std::string l;
        while (lines.size() < 4 && src->next_line(l)) lines.push_back(l);
    }
    if (lines.size() < 4) {
        say4("... arq_outs: " + trim(file_out) + "   Badly Processed");
        spectrum_taken(-1);  // processed again; the placeholder is not this copy's
        return;
    }
    std::string stamp = lines[3];
    substitute(stamp, "VESK-", "     ");
    print_stamp_parts(stamp);
    std::string now = fdate();
    substitute(now, "VESK-", "     ");
    print_stamp_parts(now);
    say(ff::listed({std::string("... delay not yet implemented")}));
    end_run(kExitError);
}

}  // namespace

void SkippedFile() {
    const std::string file_out = product_to_test();
    if (mv.isskipon != 1 || (mv.delay_on != 0 && mv.delay_on != 1)) {
        spectrum_taken(-1);  // nothing tested: this copy processes the spectrum
        return;
    }
    if (mv.delay_on == 1) {
        delay_mode(file_out);
        return;
    }
    if (Ver_Dir_Arc(file_out, mv.prolixon)) {
        say_exists(file_out);  // done, or claimed, elsewhere
        spectrum_skipped();
        mv.iskeepon = 0;
        return;
    }
    claim(file_out);
}

}  // namespace vesk
