/*
 * Runs a short dialogue: a question, one line of answer, then the explanation and the spectrum
 * file. The stream version does the work, and the terminal version only supplies std::cin and
 * std::cout. The spectrum comes from a list built on first use, which joins compiled-in long lines
 * with generated filler for the wavelengths on either side of them. Failed input or output leaves
 * through io_fail.
 */
#include "demo/demo.h"

#include <iostream>
#include <string_view>

#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"

namespace vesk {

namespace {

// The long lines, 3504 to 8517 Å, without their trailing blanks.
constexpr const char* kLongLines[] = {
#include "demo/example_spectrum.inc"
};

constexpr int kFirstLambda = 3200, kLastLambda = 9200;
constexpr int kFirstLong = 3504, kLastLong = 8517;
constexpr std::size_t kLongWidth = 33;
// The table holds one entry per ångström, 8517 - 3504 + 1 = 5014, because lines are looked up by
// wavelength offset.
static_assert(std::size(kLongLines) == kLastLong - kFirstLong + 1);

// The answer as read: at most 300 characters, leading and trailing blanks
// not counted.
std::string answer_word(const std::string& line) {
    std::string_view s(line);
    s = s.substr(0, 300);
    // Only spaces are stripped, and only after the cut, so an answer behind 300 spaces reads as
    // empty.
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    const std::size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

[[noreturn]] void io_fail(std::ostream& out, const std::string& what) {
    out.flush();
    io_error(what);
}

}  // namespace

// The list is built on the first call and shared by later ones, so the returned reference stays
// valid between calls.
const std::vector<std::string>& example_spectrum_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> v;
        v.reserve(kLastLambda - kFirstLambda + 1);
        for (int l = kFirstLambda; l <= kLastLambda; ++l) {
            if (l < kFirstLong || l > kLastLong) {
                // Filler is 16 characters, four digits and twelve more. It covers 3200 to 3503 and
                // 8518 to 9200, 304 + 683 = 987 lines, which with the 5014 long ones makes 6001.
                v.push_back(std::to_string(l) + ".  0.  0. 99");
            } else {
                std::string s = kLongLines[l - kFirstLong];
                // Puts back the trailing blanks that the table leaves out.
                s.resize(kLongWidth, ' ');
                v.push_back(std::move(s));
            }
        }
        return v;
    }();
    return lines;
}

void DemoFit() { DemoFit(std::cin, std::cout); }

void DemoFit(std::istream& in, std::ostream& out) {
    out << "\n";
    out << "  Welcome to the VESK demonstration tool\n";
    out << "  Would you like to continue? (yes/no or y/n): ";
    out.flush();

    std::string line;
    // An empty line still counts as an answer and declines; this fails only when no line can be
    // read.
    if (!std::getline(in, line)) io_fail(out, "standard input ended before the answer was read");
    const std::string answer = answer_word(line);
    // The match is case-sensitive, so "Y" declines.
    if (answer != "y" && answer != "yes") return;

    // In the resolution line, the space after \x85 ends the hex escape; an F directly behind it
    // would be taken as another hex digit.
    static const char* const kExplanation[] = {
        "",
        "  Demonstration of VESK usage",
        "  1- Fitting a star-forming galaxy from SDSS-DR7:",
        "     PlateID: 0267 ; MJD: 51608 ; FiberID: 173",
        "",
        "  If you type the following command in your terminal: (check -options and manual for description)",
        "",
        "./VESK -i 0267.51608.173.7xt -b BasesDir/Base.BC03.S -r 2.3 -s 3400 9200 1 -d 10.3 -u 1.0e-17",
        "",
        "  It will run VESK for the 0267.51608.173.7xt spectrum with the following options:",
        "  -b: base_dir/basefile, where base_dir=BasesDir and basefile=Base.BC03.S",
        "  -r: Resolution, where Resolution=2.3\xC3\x85 FWHM for SDSS DR7",
        "  -s: lambdamin lambdamax lambdastep, where lambdamin=3400 lambdamax=9200 lambdastep=1",
        "  -d: Distance, where Distance=10.3 Mpc",
        "  -u: FluxUnit, where FluxUnit=1.0e-17 erg/(sxcm**2)",
        "",
        "  VESK will create the ascii file 0267.51608.173.7xt in your execution directory",
        "  Make sure that the base_dir and basefile VESK is correctly pointed",
        "  This is a star-forming galaxy from SDSS-DR7. You can check the spectrum after the demonstration has "
        "finished",
        "",
        "  Creating spectrum: 0267.51608.173.7xt - De-redshifted",
    };
    for (const char* text : kExplanation) out << text << "\n";
    out.flush();

    std::string content;
    for (const std::string& s : example_spectrum_lines()) {
        content += s;
        content += '\n';
    }
    // The text is complete in memory before this single write, and a false result ends the run
    // before the closing hint.
    if (!platform::write_atomic(kExampleSpectrumName, content))
        io_fail(out, std::string("cannot write the example spectrum \"") + kExampleSpectrumName + "\"");

    out << "  Run the command above\n";
    out.flush();
}

}  // namespace vesk
