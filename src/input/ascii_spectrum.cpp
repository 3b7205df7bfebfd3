#include "input/ascii_spectrum.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"
#include "input/config_common.h"
#include "input/fits_units.h"
#include "numeric/clearing.h"

namespace vesk {

namespace {

constexpr const char* kTag = "[Read_OBSpec]";

bool separator(char c) { return c == ' ' || c == '\t'; }

std::string skip_blanks(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && separator(s[i])) ++i;
    return s.substr(i);
}

// Columns of the first data line: 1 plus the places where a separator is
// followed by something else, over its first 300 characters. Commas do not
// separate here: "1.0,2.0" is one column.
int count_columns(const std::string& line) {
    std::string s = skip_blanks(line).substr(0, 300);
    int n = 1;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (separator(s[i - 1]) && !separator(s[i])) ++n;
    return n;
}

// The first data line as the column count saw it, for the failure block:
// its number and its first 60 characters, or what kind of line it is.
std::string first_data_line(const std::string& line, int number) {
    const std::string head = "[Read_OBSpec] data line " + std::to_string(number) + ": ";
    const std::string text = trim(line);
    if (text.empty()) return head + "(a blank line)";
    for (char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if ((u < 32 && ch != '\t') || u == 127) return head + "(not a text line)";
    }
    return head + (text.size() > 60 ? text.substr(0, 60) + " ..." : text);
}

std::string question_line() { return "    Oops " + std::string(67, '?'); }

// Why a spectrum file could not be read at all, in words that say which
// case it is: only a name that is not there "does not exist".
std::vector<std::string> why_unreadable(const std::string& path) {
    if (path.empty() || !platform::exists(path)) return {"[Read_OBSpec] arq_gals> does not exist"};
    return cfgreport::unreadable_lines("[Read_OBSpec]", "arq_gals", path);
}

// Gives up on the file: the block in the spectrum's log and, for the line
// the loop gives a dropped spectrum, the reason in words.
void fail(const std::string& logname, const std::vector<std::string>& lines, int& iskeepon, const std::string& why) {
    problem(Banner::FIT, lines, logname);
    drop_reason(why);
    iskeepon = 0;
}

// Why a file could not be read at all, in words.
std::string unreadable_reason(const std::string& path) {
    if (path.empty() || !platform::exists(path)) return "the file does not exist";
    if (platform::is_directory(path)) return "it is a directory, not a spectrum";
    if (!platform::is_regular_file(path)) return "it is not a plain file";
    const int err = platform::open_error(path);
    return "the file cannot be read" + (err != 0 ? ": " + platform::error_text(err) : std::string());
}

}  // namespace

void Read_OBSpec(Vec1<double>& wavelengths, Vec1<double>& fluxes, Vec1<double>& errors, Vec1<double>& flags,
                 const std::string& filename, const std::string& logname, int& iserroon, int& isflagon,
                 int& iskeepon, int verbose) {
    CleanAClear(wavelengths.span(), 1);
    CleanAClear(fluxes.span());
    CleanAClear(errors.span());
    CleanAClear(flags.span());
    const int capacity = std::min({wavelengths.size(), fluxes.size(), errors.size(), flags.size()});

    if (verbose == 1) {
        say_blank();
        echo_tag(kTag);
        echo_kv("arq_gals", filename);
    }

    const std::string path = trim(filename);
    std::string text;
    if (path.empty() || !platform::read_file(path, text)) {
        fail(logname, why_unreadable(path), iskeepon, unreadable_reason(path));
        return;
    }
    if (trim(text).empty()) {
        // Nothing but blanks and line ends: the file is there but holds nothing.
        fail(logname, {"[Read_OBSpec] arq_gals> is empty @@@@@", "[Read_OBSpec] arq_gals> " + path}, iskeepon,
             "the file is empty");
        return;
    }

    lr::drop_byte_order_mark(text);

    // Comment lines ("#" first after the leading blanks) are recognised only
    // before the first data line.
    lr::LineSource src(text);
    std::string line;
    int ncomments = 0;
    bool found = false;
    while (src.next_line(line)) {
        if (skip_blanks(line).substr(0, 300).starts_with('#')) {
            ++ncomments;
            continue;
        }
        found = true;
        break;
    }
    if (!found) {
        fail(logname, {"[Read_OBSpec] arq_gals> no data line @", "[Read_OBSpec] arq_gals> " + path},
             iskeepon, "the file holds comment lines only");
        return;
    }

    const int ncolumns = count_columns(line);
    if (verbose == 1) echo_kv("Ncolumns", ff::tI(ncolumns));
    if (ncolumns < 2) {
        // The line the count came from, so that a blank line above the
        // table or numbers joined by commas alone are seen at once.
        fail(logname, {"[Read_OBSpec] Less than 2 columns read", first_data_line(line, ncomments + 1)}, iskeepon,
             "its first data line (line " + std::to_string(ncomments + 1) +
                 ") does not hold two numbers, a wavelength and a flux");
        return;
    }

    if (iserroon == 1) {
        if (isflagon == 1 && ncolumns < 4) {
            say(question_line());
            say4("... FFlagged: No flag column read");
            say(question_line());
            isflagon = 0;
        }
        if (ncolumns == 2) {
            say(question_line());
            say4("... Error_Fl: No error column read");
            say(question_line());
            iserroon = 0;
        }
    }

    // Data: every line is read on its own. A blank line is passed over; the
    // first line that does not hold the needed numbers ends the data, and no
    // line ever lends numbers to another.
    const std::size_t needed = static_cast<std::size_t>(std::min(ncolumns, 4));
    lr::LineSource data(text);
    for (int k = 0; k < ncomments; ++k) data.next_line(line);
    int n = 0;
    std::optional<std::string> stop_reason;
    int stop_line = 0;
    while (data.next_line(line)) {
        std::vector<std::string> it = lr::items(line);
        if (it.empty()) continue;
        double v[4] = {0.0, 0.0, 0.0, 0.0};
        bool numeric = true;
        std::size_t got = std::min(it.size(), needed);
        // NaN and infinities are numbers here: a point that holds one is
        // delivered as it stands, and step c refuses the spectrum naming
        // it, rather than the data ending there and a fit of what came
        // before being reported as a success.
        for (std::size_t c = 0; c < got && numeric; ++c) numeric = lr::to_real_any(it[c], v[c]);
        if (!numeric || got < needed) {
            stop_line = data.line_number();
            if (n == 0 && text.starts_with("SIMPLE  ="))
                stop_reason = "a FITS file that cannot be read";
            else if (std::any_of(line.begin(), line.end(), [](char ch) {
                         const auto u = static_cast<unsigned char>(ch);
                         return u < 32 && ch != '\t';
                     }))
                stop_reason = "not a text line (binary data?)";
            else if (skip_blanks(line).starts_with('#'))
                stop_reason = "a comment line";
            else if (!numeric)
                stop_reason = "not read as numbers";
            else
                stop_reason = "fewer numbers than columns (" + std::to_string(got) + " < " +
                              std::to_string(needed) + ")";
            break;
        }
        if (n >= capacity) {
            fail(logname, {"[Read_OBSpec] Numb_max > Maximum @@@@@"}, iskeepon,
                 "more than " + std::to_string(capacity) + " points, the most a spectrum may have");
            return;
        }
        ++n;
        wavelengths(n) = v[0];
        fluxes(n) = v[1];
        if (needed >= 3) errors(n) = v[2];
        if (needed >= 4) flags(n) = v[3];
    }

    // Data that end before the end of the file: where and after how many
    // points, so that a damaged line is found in the spectrum's log.
    if (stop_reason) {
        std::vector<std::string> lines = {
            "[Read_OBSpec] WARNING! data end at line " + std::to_string(stop_line) + ": " + *stop_reason,
            "[Read_OBSpec] NOL_gals: " + std::to_string(n)};
        for (const auto& l : lines) say4(l);
        log_block(logname, lines);
    }

    if (n <= 50) {
        std::vector<std::string> lines = {"[Read_OBSpec] # of λ's is not suffient for a fit",
                                          "[Read_OBSpec] NOL_gals: " + std::to_string(n)};
        // A FITS file (plain or packed by gzip) that none of the FITS
        // readers could read: why, in the FITS library's words.
        if (n == 0 && (text.starts_with("SIMPLE  =") || text.starts_with("\x1f\x8b"))) {
            const std::vector<std::string> why = fits_units::failures(path);
            lines.insert(lines.end(), why.begin(), why.end());
        }
        problem_terminal(Banner::FIT, lines);
        log_block(logname, lines);
        if (n == 0 && (text.starts_with("SIMPLE  =") || text.starts_with("\x1f\x8b")))
            drop_reason("a FITS file that none of the readers could read (see its log)");
        else
            drop_reason(std::to_string(n) + " points read, too few for a fit (at least 51 needed)" +
                        (stop_reason ? "; the data end at line " + std::to_string(stop_line) + ": " + *stop_reason
                                     : std::string()));
        iskeepon = 0;
        return;
    }

    for (int i = 1; i < n; ++i) {
        if (wavelengths(i) > wavelengths(i + 1)) {
            fail(logname, {"[Read_OBSpec] λ is not incresing order"}, iskeepon,
                 "its wavelengths do not increase (point " + std::to_string(i + 1) + ")");
            return;
        }
    }

    const bool errors_reset = iserroon == 0 || ncolumns == 2;
    const bool flags_reset = isflagon == 0 || ncolumns <= 3;
    if (errors_reset) CleanAClear(errors.span(), 1);
    if (flags_reset) CleanAClear(flags.span());

    if (verbose == 1) {
        if (iserroon == 1 && ncolumns > 2) echo_kv("Error_Fl", "Error_Fl spectrum furnished by user");
        if (isflagon == 1 && ncolumns > 3) echo_kv("FFlagged", "FFlagged wave regions given by user");
        if (errors_reset) echo_kv("Error_Fl", "Error_Fl needs to evaluated by VESK");
        if (flags_reset) echo_kv("FFlagged", "FFlagged has been set values = to 0");
        echo_tag(kTag);
    }
    iskeepon = 1;
}

}  // namespace vesk
