#pragma once
// What the end-to-end tests of runs share: the program's command line, a
// small text spectrum, and a working directory holding an empty base list.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testkit.h"

namespace vesk::e2e {

// The built program with its arguments, for the shell.
inline std::string vesk(const std::string& args) { return testkit::vesk() + " " + args; }

// A three-column text spectrum of n points from 4000 Å, `step` apart.
inline std::string text_spectrum(int n, double step = 2.0) {
    std::ostringstream s;
    for (int i = 0; i < n; ++i) s << 4000 + step * i << " " << 1.0 + 0.01 * i << " 0.1\n";
    return s.str();
}

// Number of times `what` occurs in `text`.
inline int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + 1)) ++n;
    return n;
}

// The run log in the working directory ("" when there is none).
inline std::string run_log() {
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("VESK_", 0) == 0) return testkit::slurp(e.path().string());
    return "";
}

// A fresh working directory with an empty base list "lib.txt": a spectrum
// that gets as far as the base library is dropped there, so a run whose
// spectra all get there ends with status 3 (every spectrum taken dropped).
class RunDir : public ::testing::Test {
protected:
    testkit::TempDir dir;
    void SetUp() override { testkit::spit("lib.txt", ""); }
};

}  // namespace vesk::e2e
