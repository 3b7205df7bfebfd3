/*
 * Builds the command line's boxed texts and error messages as vectors of finished lines, and
 * prints the one that the shared run state asks for. The small builders at the top pad content and
 * add frames, the *_lines functions put whole texts together from them, and call4help picks one
 * and sends it line by line to say. It reads the argument count, the word and the given values
 * from mv, so those fields must be set before the call. Texts for rejected options come from one
 * table, searched by the option word. An unknown single word is the one path here that ends the
 * run.
 */
#include "cli/help_texts.h"

#include <fitsio.h>
#include <iostream>
#include <giza-version.h>

#include "common/messages.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"
#include "demo/demo.h"

namespace vesk {

namespace {

// When the texts were last revised; shown in the date lines of the help and
// options boxes.
constexpr std::string_view kReleaseDate = "2025/06/30";

// Appends a whole string n times, because the frame character takes three bytes and the
// std::string(count, char) constructor repeats single bytes only. Zero or a negative n gives an
// empty string.
std::string repeat(std::string_view s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Help box line: frame, content padded to 66 characters, frame.
std::string hbox(std::string_view content) { return std::string(kNote) + pad_right(content, 66) + std::string(kNote); }
// Options box line: frame, content padded to 70 characters, bar.
std::string obox(std::string_view content) { return std::string(kNote) + pad_right(content, 70) + "|"; }
// Version and demonstration box line: frame, content padded to 66, bar.
std::string vbox(std::string_view content) { return std::string(kNote) + pad_right(content, 66) + "|"; }
// The result is n + 1 columns wide, as the frame character comes before the dashes. dash_rule(67)
// therefore fits the 68-column version box and dash_rule(71) the 72-column options box.
std::string dash_rule(int n) { return std::string(kNote) + std::string(static_cast<std::size_t>(n), '-'); }
// Adds up to the 72 columns of the options box: 1 frame, 1 blank, 68 dashes, 1 blank, 1 frame.
std::string options_separator() { return std::string(kNote) + " " + std::string(68, '-') + " " + std::string(kNote); }

// The version name is 13 characters wide, its code words followed by blanks.
std::string name13(const std::string& fvername) { return pad_right(fvername, 13); }

// Lines 1 to 5 of the version box (the demonstration box opens with them).
std::vector<std::string> version_head(const std::string& fversion, const std::string& fvername) {
    // The version line uses a fixed run of 53 blanks instead of padding, so its bar meets column
    // 68 only for a three-character version: 1 + 10 + 3 + 53 + 1 = 68. A longer version pushes the
    // bar to the right. The name line reaches 68 as 1 + 15 + 13 + 8 + 30 + 1, which relies on
    // name13 giving 13 characters.
    return {
        "",
        note_row(68),
        vbox(" " + std::string(kProgramTitle)),
        std::string(kNote) + " Version: " + fversion + std::string(53, ' ') + "|",
        std::string(kNote) + " NAME ->: VESK " + name13(fvername) + " release" + std::string(30, ' ') + "|",
    };
}

void print_lines(const std::vector<std::string>& lines) {
    for (const auto& l : lines) say(l);
}

// A paragraph broken into lines of at most `width` characters at blanks.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
    // Greedy filling: words gather in line until the next one would not fit, then the line is
    // stored and a new one starts. Runs of blanks shrink to one. With width 5, "ab cd efg" gives
    // "ab cd" (2 + 1 + 2 = 5 still fits) and "efg". Empty or all-blank text gives no lines at all.
    std::vector<std::string> out;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t s = i;
        while (i < text.size() && text[i] != ' ') ++i;
        // No word was found, so only trailing blanks were left. Stopping here keeps an empty word
        // from adding a blank to the end of the last line.
        if (s == i) break;
        std::string word(text.substr(s, i - s));
        // The 1 stands for the joining blank, and lengths are taken with char_count to measure
        // characters instead of bytes. The test for an empty line lets a word longer than width
        // through: it gets a line of its own, uncut, and sticks out past the width.
        if (!line.empty() && char_count(line) + 1 + char_count(word) > width) {
            out.push_back(line);
            line.clear();
        }
        line += line.empty() ? word : " " + word;
    }
    // The loop stores a line only when the next word overflows it, so the last one is still
    // pending here.
    if (!line.empty()) out.push_back(line);
    return out;
}

// Library notice boxes are 71 characters wide, drawn with "*".
constexpr std::size_t kStarWidth = 71;
std::string star_row() { return std::string(kStarWidth, '*'); }
// The two borders take 2 columns each, which leaves kStarWidth - 4 = 67 for the content. star_box
// must wrap to the same 67, otherwise the right-hand stars no longer line up.
std::string star_line(std::string_view content) { return "* " + pad_right(content, kStarWidth - 4) + " *"; }
// Appends one complete box to out and leaves what is already there untouched, so a notice is made
// by calling this several times on the same vector. An element of paragraphs is one paragraph,
// wrapped on its own.
void star_box(std::vector<std::string>& out, const std::vector<std::string>& paragraphs) {
    out.push_back(star_row());
    bool first = true;
    for (const auto& p : paragraphs) {
        // The empty starred row goes in front of a paragraph and is skipped for the first, so none
        // appears directly below the top border or above the bottom one.
        if (!first) out.push_back(star_line(""));
        first = false;
        for (const auto& l : wrap(p, kStarWidth - 4)) out.push_back(star_line(l));
    }
    out.push_back(star_row());
}

// These numbers are macros from fitsio.h, fixed when the program is compiled. With a shared
// library they name the header's version, which can differ from the library loaded at run time.
std::string cfitsio_version() {
    return std::to_string(CFITSIO_MAJOR) + "." + std::to_string(CFITSIO_MINOR) + "." + std::to_string(CFITSIO_MICRO);
}

// One row of the table of rejected options, used by both option_error_lines and
// option_echo_prefix.
struct OptionError {
    // The search key, compared exactly as typed with its dash and its case: "-B" does not find the
    // row of "-b".
    const char* word;
    // Kept without the outer indentation; option_error_lines puts four blanks in front when it
    // copies them.
    std::vector<std::string> lines;
    // Text placed directly before the echoed values, with its own trailing blank. It is empty
    // where the values are shown alone, as for "-d".
    const char* echo_prefix;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Both lookups scan it from the top and stop at the first match, so a second row with
// the same word would never be reached.
const std::vector<OptionError>& option_errors() {
    // Usage lines start with 14 blanks, the length of "Command line: ", so that the usage stands
    // below the message text. Headings such as "One spectrum: " are 14 characters long for the
    // same reason.
    static const std::vector<OptionError> table = {
        {"-b", {"Command line: Incorrect path for -b", "              -b Base_File base_dir",
                "              -b base_dir Base_File", "              -b base_dir/Base_File"}, "-b "},
        {"-c", {"Command line: Incorrect path for -c", "              -c arcconfig conf_dir",
                "              -c conf_dir arcconfig", "              -c conf_dir/arcconfig"}, ""},
        {"-d", {"Command line: Incorrect value for -d", "              -d L_DisMpc"}, ""},
        {"-e", {"Command line: Incorrect value for -e", "              -e R_lawOPT"}, ""},
        {"-g", {"Command line: Incorrect value for -g", "              -g Condition ([0]:No || [1]:Yes)"}, ""},
        {"-i", {"Command line: Incorrect path for -i", "              -i spectrum input_dir",
                "              -i input_dir spectrum", "              -i input_dir/spectrum"}, "-i "},
        {"-il", {"Command line: Incorrect path. Use either -i or -l option", "One spectrum: -i spectrum input_dir",
                 "              -i input_dir spectrum", "              -i input_dir/spectrum",
                 "List spectra: -l listspec input_dir", "              -l input_dir listspec",
                 "              -l input_dir/listspec"}, ""},
        {"-l", {"Command line: Incorrect path for -l", "              -l listspec input_dir",
                "              -l input_dir listspec", "              -l input_dir/listspec"}, "-l "},
        {"-o", {"Command line: Incorrect path for -o", "              -o filename outputdir",
                "              -o outputdir filename", "              -o outputdir/filename"}, "-o "},
        {"-p", {"Command line: Incorrect path for -p", "              -p filename plot__dir",
                "              -p plot__dir filename", "              -p plot__dir/filename"}, "-p "},
        {"-r", {"Command line: Incorrect resolution -r", "              -r Resolution"}, ""},
        {"-s", {"Command line: Incorrect set of variables for -s", "              -s Olsynini Olsynfin Olsyndel"}, ""},
        {"-t", {"Command line: Incorrect path for -t", "              -t filename table_dir",
                "              -t table_dir filename", "              -t table_dir/filename"}, ""},
        {"-u", {"Command line: Incorrect flux unit for -u", "              -u FluxUnit"}, ""},
        {"-v", {"Command line: Incorrect verbosity mode -v", "              -v Verbosity"}, ""},
        {"-z", {"Command line: Incorrect redshift options for -z", "              -z auto", "              -z   no",
                "              -z  yes v_min v_max delta_v"}, ""},
        {"-cosmo", {"Command line: Incorrect set of variables for -cosmo", "              -cosmo Cosmo_On"}, ""},
        {"-delay", {"Command line: Incorrect set of variables for -delay", "              -delay day hour minute",
                    "              day, hour & minute are real numbers"}, ""},
        {"-mdir", {"Command line: Incorrect set of variables for -mdir", "              -mdir maskfile mask_dir"}, ""},
        {"-pdir", {"Command line: Incorrect path for -pdir", "              -pdir arq_plot plot__dir",
                   "              -pdir plot__dir arq_plot", "              -pdir plot__dir/arq_plot"}, ""},
    };
    return table;
}

// What a lone word on the command line can mean. IL is kept apart from Other because "-il" makes
// call4help return quietly, while Other ends the run.
enum class Word { Help, Licences, Demo, Options, Version, Verbosity, IL, Other };

// Expects a word already in lower case; call4help passes it through lower_ascii first, so "-HELP"
// arrives as "-help" and gives Help. Matches are on whole words, and the double dash is accepted
// for help alone: "--version" gives Other.
Word classify(const std::string& lower) {
    if (lower == "help" || lower == "h" || lower == "-h" || lower == "-help" || lower == "--help") return Word::Help;
    if (lower == "-thirdpartylicenses" || lower == "thirdpartylicenses" || lower == "-thirdparty" ||
        lower == "thirdparty")
        return Word::Licences;
    if (lower == "demo" || lower == "-demo") return Word::Demo;
    if (lower == "options" || lower == "-options") return Word::Options;
    if (lower == "version" || lower == "-version") return Word::Version;
    if (lower == "verbosity" || lower == "-verbosity") return Word::Verbosity;
    // Accepted with its dash only; a plain "il" falls through to Other.
    if (lower == "-il") return Word::IL;
    return Word::Other;
}

// Only the letters A to Z are lowered; the rest of the word stands as typed.
std::string lower_ascii(std::string s) {
    // Works on the by-value copy, so the caller's string is unchanged. The direct range test does
    // not depend on the locale and leaves the bytes of multi-byte characters alone. For example
    // 'Q' is 16 places after 'A' and becomes 'q', 16 places after 'a'.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// Counts characters, not bytes: note_row(68) fills 68 columns but holds 204 bytes, so its size()
// is no measure of its width.
std::string note_row(int n) { return repeat(kNote, n); }

// The commands are indented by 4 + 14 = 18 blanks, the same depth at which call4help prints the
// echoed values above this hint.
std::vector<std::string> hint_lines() {
    const std::string in4(4, ' '), in14(14, ' ');
    return {"",
            in4 + "* Please type: -help for help",
            in4 + in14 + "./VESK -help",
            in4 + "* Please type: -options to see available options",
            in4 + in14 + "./VESK -options"};
}

void helpprint() { print_lines(hint_lines()); }

// Framed rows are 68 columns wide, to match note_row(68). The two example commands are longer than
// the 66 columns of content, so they stand without a frame between empty lines. An element may be
// built from two adjacent literals; a comma slipped in between them would break the command into
// two printed lines.
std::vector<std::string> help_box_lines() {
    return {
        "",
        note_row(68),
        hbox("     Help window activated"),
        hbox(""),
        hbox("     There are two main options to run VESK"),
        hbox(""),
        hbox("     a)  Giving a list of parameters"),
        hbox("         Optimal number of parameters to run VESK = 5"),
        hbox(""),
        hbox("         Standalone run for a single spectrum"),
        hbox("         EXAMPLE:"),
        "",
        "./VESK -i gals_dir/spectrum        -b base_dir/arq_base -s lambdamin lambdamax lambdastep -r "
        "Resolution -d Distance",
        "",
        hbox(""),
        hbox("         List of galaxies to run multiple VESK fits"),
        hbox("         EXAMPLE:"),
        "",
        "./VESK -l gals_dir/list_of_spectra -b base_dir/arq_base -s lambdamin lambdamax lambdastep -r "
        "Resolution -d Distance",
        "",
        hbox(""),
        hbox(" OBS.:   The latter is always the best option for large data"),
        hbox("         sets, specially if the base elements are the same."),
        hbox("         Therefore, it needs to be read only once, which saves"),
        hbox("         CPU processing time."),
        hbox(""),
        hbox("         \u2200 available options and usage type ./VESK -options"),
        hbox(""),
        hbox(" CAUTION ********************************************************"),
        hbox("         The VESK.config & PLOT.config files must be in"),
        hbox("         your executable directory. Otherwise they will be"),
        hbox("         automatically created with default options."),
        hbox(" CAUTION ********************************************************"),
        hbox(""),
        hbox("                   Last revised: " + std::string(kReleaseDate)),
        note_row(68),
    };
}

// Takes the five opening lines from version_head and closes the box with a full row of frame
// characters, 68 wide like the top one, then an empty line.
std::vector<std::string> version_box_lines(const std::string& fversion, const std::string& fvername) {
    std::vector<std::string> v = version_head(fversion, fvername);
    v.push_back(note_row(68));
    v.push_back("");
    return v;
}

// Shares its opening with the version box but ends with an empty framed row and a dashed rule of 1
// + 67 = 68 columns. A change in version_head therefore shows in both boxes.
std::vector<std::string> demo_box_lines(const std::string& fversion, const std::string& fvername) {
    std::vector<std::string> v = version_head(fversion, fvername);
    v.push_back(vbox(""));
    v.push_back(dash_rule(67));
    v.push_back("");
    return v;
}

// This box is 72 columns wide, four more than the version box, so it repeats the title, version
// and name lines with 57 and 34 blanks instead of calling version_head, whose blanks are 53 and
// 30. The bar of the version line again lines up for a three-character version: 1 + 10 + 3 + 57 +
// 1 = 72.
std::vector<std::string> options_box_lines(const std::string& fversion, const std::string& fvername) {
    std::vector<std::string> v = {
        "",
        note_row(72),
        obox(" " + std::string(kProgramTitle)),
        std::string(kNote) + " Version: " + fversion + std::string(57, ' ') + "|",
        std::string(kNote) + " NAME ->: VESK " + name13(fvername) + " release" + std::string(34, ' ') + "|",
        obox(""),
        dash_rule(71),
        obox(" Options     | Description        Usage"),
        dash_rule(71),
        obox(""),
        obox(" -help      |              Help: -help"),
        obox(" -demo      |     Demonstration: -demo"),
        obox(" -version   |   Current version: -version"),
        obox(" -verbosity |   Verbosity modes: -verbosity"),
        obox(""),
        options_separator(),
        obox(""),
    };
    // Rows are plain text, framed in the loop by obox, and should stay within 70 characters to
    // keep the bar in place. They are written separately from the usage lines in option_errors, so
    // a change to an option's usage has to be made in both places.
    for (const char* l : {" -b         |  file & directory: -b    basefile base_dir",
                          "               directory & file: -b    base_dir basefile",
                          "               directory / file: -b    base_dir/basefile",
                          " -c         |  file & directory: -c    filename conf_dir",
                          "               directory & file: -c    conf_dir filename",
                          "               directory / file: -c    conf_dir/filename",
                          " -d         |          distance: -d    Distance",
                          " -g         |    Gas conditions: -g    Condition",
                          " -i         |  file & directory: -i    filename file_dir",
                          "               directory & file: -i    file_dir filename",
                          "               directory / file: -i    file_dir/filename",
                          " -l         |  list & directory: -l    listname file_dir",
                          "               directory & list: -l    file_dir listname",
                          "               directory / list: -l    file_dir/listname",
                          " -o         |  file & directory: -o    filename file_dir",
                          "               directory & file: -o    file_dir filename",
                          "               directory / file: -o    file_dir/filename",
                          " -p         |  file & directory: -p    filename file_dir",
                          "               directory & file: -p    file_dir filename",
                          "               directory / file: -p    file_dir/filename",
                          " -r         |                  : -r    Resolution",
                          " -s         |     Synthesis par: -s    lambdamin lambdamax lambdastep",
                          " -u         |                  : -u    FluxUnit",
                          " -v         |     Set verbosity: -v    Number_v (00 -- 10)",
                          " -z         |      Set redshift: -z    z_option  {min max}"})
        v.push_back(obox(l));
    v.push_back(obox(""));
    v.push_back(options_separator());
    v.push_back(obox(""));
    v.push_back(obox(" EXTRAS     |"));
    for (const char* l : {" -mdir      |  file & directory: -mdir arq_mask mask_dir",
                          " -mode      |          Run mode: -mode Run_Mode",
                          " -pdir      |  file & directory: -pdir filename plot_con",
                          "               directory & file: -pdir plot_con filename",
                          "               directory / file: -pdir plot_con/filename"})
        v.push_back(obox(l));
    v.push_back(obox(""));
    // Framed by hand because this row ends with the frame character where obox would put a bar.
    // The width is the same: 1 + 70 + 1 = 72.
    v.push_back(std::string(kNote) + pad_right("                        Last revised: " + std::string(kReleaseDate), 70) +
                std::string(kNote));
    v.push_back(dash_rule(71));
    v.push_back("");
    return v;
}

// The first line is the trimmed argument behind 18 blanks, above the box; call4help passes
// mv.arq_lixo for it. Modes 1 to 7 are sums of 1 (read), 2 (processing) and 4 (fitting), so 6 = 2
// + 4 turns on processing and fitting. Modes 8 to 10 are named levels outside that scheme.
std::vector<std::string> verbosity_box_lines(const std::string& arq_lixo) {
    return {
        std::string(18, ' ') + trim(arq_lixo),
        "! *** Fverbose = VESK verbosity mode *******************************",
        "!     Verbosity mode for VESK are set to:                          !",
        "!                                                                  !",
        "!     00) Minimum                      -> VESK body structure      !",
        "!     01) Read                         -> Read routines stuff      !",
        "!     02) Processing                   -> Process routines stuff   !",
        "!     03) Read + Processing            -> 1 + 2                    !",
        "!     04) Fitting Routines             -> Fitting routines         !",
        "!     05) Read + Fit                   -> 1 + 4                    !",
        "!     06) Processing + Fit             -> 2 + 4                    !",
        "!     07) Read + Processing + Fit      -> 1 + 2 + 4                !",
        "!     08) Verborragic mode             -> Basic routines in VESK   !",
        "!     09) Super verborragic mode       -> All   routines in VESK   !",
        "!     10) Ultra-Super verborragic mode -> All   routines used      !",
        std::string(68, '!'),
    };
}

// Collects the notices as a chain of star boxes in one vector. The licence wording is stored as
// whole paragraphs and broken into lines by wrap, so where a literal is split in the source does
// not affect the printed lines.
std::vector<std::string> library_notice_lines() {
    std::vector<std::string> v;
    const std::string blank71(kStarWidth, ' ');
    v.push_back("");
    v.push_back(pad_right("    THIRD PARTY LICENSES", kStarWidth));
    v.push_back("");

    // The plotting library this program is linked with: giza, through its
    // PGPLOT-compatible C interface (cpgplot). Its notice as it publishes it.
    star_box(v, {"PLOTTING LIBRARY: giza, PGPLOT-compatible interface (cpgplot)",
                 std::string("Version: ") + GIZA_VERSION_STRING});
    // A row of 71 blanks, as wide as the boxes, separates this box from the next.
    v.push_back(blank71);
    // Commas decide the paragraphs here: adjacent literals without a comma are joined into one,
    // and a comma starts a new one with an empty starred row before it. Each split literal has to
    // keep its trailing blank, otherwise two words run together.
    star_box(v, {"giza - a scientific plotting library built on cairo",
                 "Copyright (c) 2010 James Wetter and Daniel Price",
                 "Copyright (c) 2010-2022 Daniel Price",
                 "This library is free software; and you are welcome to redistribute it under the terms of "
                 "the GNU General Public License (GPL, see LICENSE file for details) and the provision that "
                 "this notice remains intact. If you modify this file, please note section 2a) of the GPLv2 "
                 "states that:",
                 "a) You must cause the modified files to carry prominent notices stating that you changed the "
                 "files and the date of any change.",
                 "This software is distributed \"AS IS\", with ABSOLUTELY NO WARRANTY. See the GPL for specific "
                 "language governing rights and limitations.",
                 "The Original code is the giza plotting library."});
    v.push_back(blank71);

    // The FITS library: CFITSIO, with the licence it publishes.
    star_box(v, {"FITS LIBRARY: CFITSIO", "Version: " + cfitsio_version()});
    // Follows the box above without a blank row, so the bottom border of one and the top border of
    // the other are printed on consecutive lines.
    star_box(v, {"Copyright (Unpublished--all rights reserved under the copyright laws of the United States), "
                 "U.S. Government as represented by the Administrator of the National Aeronautics and Space "
                 "Administration. No copyright is claimed in the United States under Title 17, U.S. Code.",
                 "Permission to freely use, copy, modify, and distribute this software and its documentation "
                 "without fee is hereby granted, provided that this copyright notice and disclaimer of "
                 "warranty appears in all copies.",
                 "DISCLAIMER:",
                 "THE SOFTWARE IS PROVIDED 'AS IS' WITHOUT ANY WARRANTY OF ANY KIND, EITHER EXPRESSED, "
                 "IMPLIED, OR STATUTORY, INCLUDING, BUT NOT LIMITED TO, ANY WARRANTY THAT THE SOFTWARE WILL "
                 "CONFORM TO SPECIFICATIONS, ANY IMPLIED WARRANTIES OF MERCHANTABILITY, FITNESS FOR A "
                 "PARTICULAR PURPOSE, AND FREEDOM FROM INFRINGEMENT, AND ANY WARRANTY THAT THE DOCUMENTATION "
                 "WILL CONFORM TO THE SOFTWARE, OR ANY WARRANTY THAT THE SOFTWARE WILL BE ERROR FREE. IN NO "
                 "EVENT SHALL NASA BE LIABLE FOR ANY DAMAGES, INCLUDING, BUT NOT LIMITED TO, DIRECT, "
                 "INDIRECT, SPECIAL OR CONSEQUENTIAL DAMAGES, ARISING OUT OF, RESULTING FROM, OR IN ANY WAY "
                 "CONNECTED WITH THIS SOFTWARE, WHETHER OR NOT BASED UPON WARRANTY, CONTRACT, TORT , OR "
                 "OTHERWISE, WHETHER OR NOT INJURY WAS SUSTAINED BY PERSONS OR PROPERTY OR OTHERWISE, AND "
                 "WHETHER OR NOT LOSS WAS SUSTAINED FROM, OR AROSE OUT OF THE RESULTS OF, OR USE OF, THE "
                 "SOFTWARE OR SERVICES PROVIDED HEREUNDER."});
    return v;
}

// Copies the table lines with four blanks added, leaving the table itself unchanged. An empty
// result means that the word has no row, and call4help relies on this to stay silent for such a
// word.
std::vector<std::string> option_error_lines(const std::string& word) {
    for (const auto& e : option_errors())
        if (word == e.word) {
            std::vector<std::string> out;
            for (const auto& l : e.lines) out.push_back("    " + l);
            return out;
        }
    return {};
}

// An empty result does not show that the word is unknown, since many rows have an empty prefix
// too. Use option_error_lines to test whether a word has an entry.
std::string option_echo_prefix(const std::string& word) {
    for (const auto& e : option_errors())
        if (word == e.word) return e.echo_prefix;
    return "";
}

// Three cases by mv.contagem: 0 prints the hint, 1 treats the word as a request for information,
// and any other count treats it as a rejected option. The reason in why is used in the last case
// only. False comes back both after an error text and when nothing was printed, so it does not
// tell a caller which of the two happened.
bool call4help(const std::string& why) {
    // Trimmed but with its case kept. The single-word case lowers it before classifying, while the
    // option table is searched with the word as typed.
    const std::string word = trim(mv.arq_aux1);
    if (mv.contagem == 0) {
        say4("Command line: Not found -> RunTime Error");
        helpprint();
        return false;
    }
    if (mv.contagem == 1) {
        switch (classify(lower_ascii(word))) {
            case Word::Help: print_lines(help_box_lines()); return true;
            case Word::Licences: print_lines(library_notice_lines()); return true;
            case Word::Demo:
                print_lines(demo_box_lines(mv.fversion, mv.fvername));
                // Empties the output buffer before the demonstration starts, so its box is already
                // out when DemoFit begins its own work.
                std::cout.flush();
                DemoFit();
                return true;
            case Word::Options: print_lines(options_box_lines(mv.fversion, mv.fvername)); return true;
            case Word::Version: print_lines(version_box_lines(mv.fversion, mv.fvername)); return true;
            case Word::Verbosity: print_lines(verbosity_box_lines(mv.arq_lixo)); return true;
            // Prints nothing and leaves the reaction to the caller. The "-il" text in
            // option_errors is reached from here only with an argument count other than 0 or 1.
            case Word::IL: return false;
            case Word::Other:
                say("Wrong command line -> RunTime Error");
                helpprint();
                // The message and the hint may still be in the buffer, so they are written out
                // before the run is ended.
                std::cout.flush();
                end_run(kExitError);
        }
        // Past the switch because the Other case has no return of its own; the remaining cases
        // have already left the function.
        return false;
    }
    // A rejected option: its error text, the values as given, the hint.
    std::vector<std::string> lines = option_error_lines(word);
    // A word without a row gets no text, no echo and no hint, and why is dropped as well.
    if (lines.empty()) return false;
    print_lines(lines);
    // The 18 blanks are the 4 added by option_error_lines plus the 14 inside the usage lines, so
    // the echo stands right below the usage. With "-b" and the values "x y" it shows "-b x y";
    // with "-d" and "abc" it shows "abc" alone.
    say(std::string(18, ' ') + option_echo_prefix(word) + trim(mv.arq_lixo));
    if (!why.empty()) say(std::string(18, ' ') + why);
    helpprint();
    return false;
}

}  // namespace vesk
