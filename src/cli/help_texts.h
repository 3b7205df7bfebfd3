#pragma once
// The informational texts of the command line (help, options, verbosity,
// version, demonstration box, library notices), the error text of every
// rejected option, and the two procedures that print them.

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The program's full title (58 characters), shown in the banner and in the
// title lines of the version and options boxes.
inline constexpr std::string_view kProgramTitle = "Versatile Evolutionary Spectral Kit for Galaxy Populations";
// Where the products come from: the 28-character origin text of the header
// comment `comments`.
inline constexpr std::string_view kOriginText = "VESK spectral synthesis team";
// The frame character of the boxes and the banner (one character, three bytes).
inline constexpr std::string_view kNote = "\u266A";

// Prints the text answering the word in `arq_aux1` (see the dispatch on the
// argument count `contagem`). Returns true when the word was one of the
// informational words (help, options, verbosity, version, demonstration,
// library notices). A single word that is none of them (and not "-il") is a
// wrong command line: its text is printed and the run ends with an error.
// `why`, when given, is printed under the echo line of a rejected option
// to say what is wrong with a value that looks right.
bool call4help(const std::string& why = {});
// The short hint that points to the help and options words.
void helpprint();

// The texts, one element per printed line (for the printers and the tests).
std::vector<std::string> help_box_lines();
std::vector<std::string> version_box_lines(const std::string& fversion, const std::string& fvername);
std::vector<std::string> demo_box_lines(const std::string& fversion, const std::string& fvername);
std::vector<std::string> options_box_lines(const std::string& fversion, const std::string& fvername);
std::vector<std::string> verbosity_box_lines(const std::string& arq_lixo);
std::vector<std::string> library_notice_lines();
// The lines of the error text of a rejected option (the echo line and the
// hint not included); empty for a word that has no entry.
std::vector<std::string> option_error_lines(const std::string& word);
// The prefix of the echo line under an option's error text.
std::string option_echo_prefix(const std::string& word);
std::vector<std::string> hint_lines();

// Row of `n` frame characters.
std::string note_row(int n);

}  // namespace vesk
