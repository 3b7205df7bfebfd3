/*
 * Values are taken from a text file by line position, and problems are reported as blocks of text.
 * Typed reads go through the string read, which goes through items() to next_line(), the one place
 * that advances the source and records what where() reports. Calls must therefore follow the order
 * of the file, since nothing steps back.
 */
#include "input/config_common.h"

#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/text.h"

namespace vesk::cfgreport {

LineCursor::LineCursor(lr::LineSource src) : src_(std::move(src)) {}

bool LineCursor::next_line(std::string& line) {
    if (!src_.next_line(line)) {
        at_end_ = true;
        return false;
    }
    last_ = line;
    return true;
}

bool LineCursor::skip(int n) {
    std::string line;
    // A count of 0 or less reads nothing and succeeds.
    for (int i = 0; i < n; ++i)
        if (!next_line(line)) return false;
    return true;
}

bool LineCursor::items(std::vector<std::string>& out) {
    std::string line;
    while (next_line(line)) {
        out = lr::items(line);
        if (!out.empty()) return true;
    }
    out.clear();
    return false;
}

bool LineCursor::get(std::string& v) {
    std::vector<std::string> it;
    if (!items(it)) return false;
    v.swap(it.front());
    return true;
}

std::string LineCursor::where() const {
    if (at_end_) return "Line_num: " + std::to_string(src_.line_number() + 1) + ": end of file";
    return "Line_num: " + std::to_string(src_.line_number()) + ": " + trim(last_);
}

bool LineCursor::get(int& v) {
    std::string s;
    // The line is consumed even when conversion fails, so where() still names it, but a second
    // call would read further on.
    return get(s) && lr::to_int(s, v);
}

bool LineCursor::get(double& v) {
    std::string s;
    return get(s) && lr::to_real(s, v);
}

void log_only(const std::string& arqglogs, const std::vector<std::string>& texts, const std::string& tag,
              LogFailure on_failure) {
    if (log_problem(arqglogs, Banner::FIT, texts)) return;
    problem_terminal(Banner::FIT, {msg38(tag + " run log not written "), tag + " arqglogs: " + trim(arqglogs)});
    if (on_failure == LogFailure::EndRun) end_run(kExitError);
}

void terminal_and_log(const std::string& arqglogs, const std::vector<std::string>& texts, const std::string& tag,
                      LogFailure on_failure, bool blank_first) {
    // The terminal comes first because log_only may end the run.
    problem_terminal(Banner::FIT, texts, blank_first);
    log_only(arqglogs, texts, tag, on_failure);
}

std::vector<std::string> unreadable_lines(const std::string& tag, const std::string& key, const std::string& path) {
    const std::string head = tag + " " + key + "> ";
    const std::string name_line = head + path;
    // Tested before the plain-file check, which a directory would also fail, giving the vaguer
    // message.
    if (platform::is_directory(path)) return {head + "is a directory", name_line};
    if (!platform::is_regular_file(path)) return {head + "no plain file@", name_line};
    std::vector<std::string> lines = {head + "not readable @", name_line};
    // With error 0 the reason is left out and two lines are returned.
    if (const int err = platform::open_error(path); err != 0)
        lines.push_back(tag + " Reason: " + platform::error_text(err));
    return lines;
}

}  // namespace vesk::cfgreport
