#pragma once
// Helpers of the configuration and mask tests: files built from the default
// texts with some lines edited, a pinned date stamp, the run-state values of
// one reader call.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/platform.h"
#include "common/state/state_config.h"
#include "input/run_config.h"
#include "testkit.h"

namespace vesk::cfgtest {

inline std::string fixture(const std::string& name) { return testkit::slurp(std::string(VESK_FIXTURES) + "/config/" + name); }

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

inline std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// A line edit: the whole text of line `line` (from 1) replaced.
using Edit = std::pair<int, std::string>;

// The text with each edited line replaced.
inline std::string edited(const std::string& text, const std::vector<Edit>& edits) {
    auto lines = split_lines(text);
    for (const auto& [n, t] : edits) lines.at(static_cast<std::size_t>(n - 1)) = t;
    return join_lines(lines);
}

// The value of line `line` replaced, its commentary kept.
inline Edit value_edit(const std::string& text, int line, const std::string& value) {
    std::string l = split_lines(text).at(static_cast<std::size_t>(line - 1));
    std::size_t hash = l.find('#');
    return {line, value + " " + l.substr(hash)};
}

// Where a read error stopped, as the readers name it: "Line_num: " and the
// number of the line with its text, or "end of file" after the last line.
inline std::string where(const std::string& text, int line) {
    const auto lines = split_lines(text);
    if (line > static_cast<int>(lines.size())) return "Line_num: " + std::to_string(line) + ": end of file";
    std::string l = lines.at(static_cast<std::size_t>(line - 1));
    const auto b = l.find_first_not_of(" \t"), e = l.find_last_not_of(" \t");
    return "Line_num: " + std::to_string(line) + ": " + (b == std::string::npos ? "" : l.substr(b, e - b + 1));
}

// The date stamp of every log block while the object lives.
struct PinnedClock {
    PinnedClock() {
        platform::set_clock_for_tests([] { return platform::DateTime{2024, 3, 7, 9, 5, 3, 42}; });
    }
    ~PinnedClock() { platform::set_clock_for_tests(nullptr); }
    static constexpr const char* kStamp = "    VESK - 2024/3/7 -- 9:5:3:42\n";
};

// The log block of a problem as the readers append it.
inline std::string log_block(const std::vector<std::string>& texts) {
    std::string out = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
    for (const auto& t : texts) out += "    " + t + "\n";
    return out + PinnedClock::kStamp;
}

// The run configuration values of one read, held in a run-state group.
struct ConfRead {
    StateConfig s;
    std::string arq;
    std::string log = "run.LOG";
    int iskeepon = 1;

    void read() {
        ReadFConfig(s, arq, log, iskeepon);
    }
};

}  // namespace vesk::cfgtest
