/*
 * Sends messages to standard output and appends blocks to log files. A problem goes to the
 * terminal first, then down a chain in which log_problem puts the banner in front, log_block
 * indents every line and log_lines adds the stamp and appends the text. The reason for a dropped
 * spectrum waits in one slot shared by the whole program, so it has to be taken before the next
 * spectrum or the old reason blocks the new one.
 */
#include "common/messages.h"

#include <iostream>
#include <utility>

#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"

namespace vesk {

std::string fdate() {
    platform::DateTime t = platform::local_now();
    return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " -- " +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + ":" +
           std::to_string(t.millisecond);
}

void say(std::string_view line) {
    std::cout << line << '\n';
}
void say4(std::string_view line) { std::cout << kIndent << line << '\n'; }
void say_blank() { std::cout << '\n'; }
// Without a line end the text could sit in the buffer, so it is flushed at once.
void say_raw(std::string_view text) { std::cout << text << std::flush; }

void echo_tag(std::string_view tag) { say4(tag); }
void echo_kv(std::string_view name, std::string_view value) {
    std::cout << kIndent << "... " << name << ": " << value << '\n';
}

const std::string& banner(Banner b) {
    static const std::string fit = "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@";
    static const std::string bas = "[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@";
    return b == Banner::FIT ? fit : bas;
}

void problem_terminal(Banner b, const std::vector<std::string>& lines, bool blank_first) {
    if (blank_first) say_blank();
    say4(banner(b));
    for (const auto& l : lines) say4(l);
    std::cout.flush();
}

bool log_lines(const std::string& logpath, const std::vector<std::string>& lines, std::string_view datetag) {
    std::string stamp = fdate();
    // Set before the name is checked, so the run state gets a new stamp even when no log is
    // written; a log that is switched off counts as success.
    mv.string_t = stamp;
    std::string name = trim(logpath);
    if (name.empty() || is_none(name)) return true;
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    text += kIndent;
    text += datetag;
    text += stamp;
    text += '\n';
    return platform::append_text(name, text);
}

bool log_block(const std::string& logpath, const std::vector<std::string>& lines, std::string_view datetag) {
    std::vector<std::string> indented;
    indented.reserve(lines.size());
    for (const auto& l : lines) indented.push_back(std::string(kIndent) + l);
    return log_lines(logpath, indented, datetag);
}

bool log_problem(const std::string& logpath, Banner b, const std::vector<std::string>& lines, std::string_view datetag) {
    // The banner goes in without indentation because log_block indents it with the rest.
    std::vector<std::string> all;
    all.reserve(lines.size() + 1);
    all.push_back(banner(b));
    all.insert(all.end(), lines.begin(), lines.end());
    return log_block(logpath, all, datetag);
}

void problem(Banner b, const std::vector<std::string>& lines, const std::string& logpath, bool blank_first) {
    problem_terminal(b, lines, blank_first);
    log_problem(logpath, b, lines);
}

namespace {
std::string& pending_drop_reason() {
    static std::string why;
    return why;
}
}  // namespace

void drop_reason(std::string_view why) {
    // An empty reason leaves the slot open for a later one.
    if (pending_drop_reason().empty()) pending_drop_reason() = std::string(why);
}

std::string take_drop_reason() { return std::exchange(pending_drop_reason(), std::string()); }

[[noreturn]] void io_error(std::string_view what) {
    // Pending terminal output goes out first, so the error follows it.
    std::cout.flush();
    std::cerr << "VESK: " << what << "\n";
    end_run(kExitError);
}

}  // namespace vesk
