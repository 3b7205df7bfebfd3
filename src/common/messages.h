#pragma once
// Terminal messages, echo blocks, problem blocks and log blocks: the one
// place that writes them.
//
// Terminal lines of the program are indented by four blanks. An echo block
// is "[Tag]", lines "... name: value" and "[Tag]" again. A problem block is
// the banner "[PROBLEM_FIT] @@@..." or "[PROBLEM_BAS] @@@..." and its
// message texts (38 characters, padded with "@"). A log block is the same
// lines appended to the run log or to the spectrum's log, closed by the line
// "    VESK - " and a fresh date stamp; each block opens the log, appends and
// closes it again.

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The date stamp: year/month/day -- hour:minute:second:millisecond of local
// time, numbers without leading zeros (2024/3/7 -- 9:5:3:42).
std::string fdate();

// ---- Terminal -----------------------------------------------------------------
void say(std::string_view line);         // the line as it stands
void say4(std::string_view line);        // four blanks, then the line
void say_blank();                        // an empty line
void say_raw(std::string_view text);     // no line end (progress bars)

// ---- Echo blocks ------------------------------------------------------------------
void echo_tag(std::string_view tag);                           // "    [Tag]" (tag given with brackets)
void echo_kv(std::string_view name, std::string_view value);   // "    ... name: value"

// ---- Problem blocks ---------------------------------------------------------------
enum class Banner { FIT, BAS };
const std::string& banner(Banner b);   // "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@"

// Prints the banner and the lines, each indented by four blanks; with
// blank_first an empty line comes first.
void problem_terminal(Banner b, const std::vector<std::string>& lines, bool blank_first = false);

// Appends a block to a log: each line indented by four blanks, then the date
// line "    <datetag>" + a fresh stamp, which also becomes the run state's
// `string_t`. Nothing is written when the log name is empty or "NONE".
// Returns false when the log could not be written.
bool log_block(const std::string& logpath, const std::vector<std::string>& lines,
               std::string_view datetag = "VESK - ");
// The same with lines that carry their own indentation (a few blocks hold
// lines that are not indented); the date line is indented as always.
bool log_lines(const std::string& logpath, const std::vector<std::string>& lines,
               std::string_view datetag = "VESK - ");
// The same, the banner first.
bool log_problem(const std::string& logpath, Banner b, const std::vector<std::string>& lines,
                 std::string_view datetag = "VESK - ");

// Terminal and log together, the common case: the banner and lines on the
// terminal (blank line first when asked) and the same block in the log.
void problem(Banner b, const std::vector<std::string>& lines, const std::string& logpath,
             bool blank_first = false);

// A file that cannot be opened, read or written where the program has no
// message of its own: says so on the error stream, as an input/output layer
// would, and ends the run with an error status.
[[noreturn]] void io_error(std::string_view what);

// ---- Why a spectrum was dropped --------------------------------------------------
// A step that gives up on the spectrum in hand says why in words a user can
// act on ("the flux is constant"); the loop shows it in the one terminal
// line and the one run-log line it gives every dropped spectrum. The first
// reason given for a spectrum stands: later ones only follow from it.
void drop_reason(std::string_view why);
// The reason given since the last call (empty when none), forgotten.
std::string take_drop_reason();

// Prefix of a log block's lines and of the terminal lines.
inline constexpr std::string_view kIndent = "    ";

}  // namespace vesk
