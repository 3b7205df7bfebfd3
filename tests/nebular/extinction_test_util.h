#pragma once
// Helpers of the extinction tests: the blocks a log received, stdout capture.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nebular/extinction_laws.h"
#include "testkit.h"

namespace vesk::exttest {

// The blocks of a log, each as its lines without the four-blank indent and
// without its closing date line, which is checked here.
inline std::vector<std::vector<std::string>> log_blocks(const std::string& path) {
    std::vector<std::vector<std::string>> blocks;
    std::istringstream in(testkit::slurp(path));
    std::vector<std::string> current;
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.rfind("    ", 0), 0u) << line;
        if (line.rfind("    VESK - ", 0) == 0) {
            EXPECT_GT(line.size(), std::string("    VESK - ").size()) << "date stamp missing";
            blocks.push_back(current);
            current.clear();
        } else {
            current.push_back(line.substr(4));
        }
    }
    EXPECT_TRUE(current.empty()) << "block without its date line";
    return blocks;
}

// Every law by its selector code, as one signature.
inline double law_value(const std::string& code, double lambda, const std::string& log, int& flag) {
    if (code == "CAL") return CALR_LawOPT(lambda, log, flag);
    if (code == "CCJ") return CCJR_LawOPT(lambda, log, flag);
    if (code == "CCM") return CCMR_LawOPT(lambda, 3.1, log, flag);
    if (code.rfind("GD", 0) == 0) return gdnr_lawopt(lambda, code, log, flag);
    return hznr_lawopt(lambda, code[2] - '0', log, flag);
}

// Standard output of f().
template <class F>
std::string captured(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace vesk::exttest
