#pragma once
// Running the command-line reader in-process inside a temporary directory
// laid out with a small spectrum tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/list_file.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "testkit.h"

namespace vesk::clitest {

struct Outcome {
    bool ended = false;   // the run was ended
    int status = -1;
    std::string out;
};

// The run state as the main program leaves it before the command line runs.
inline void startup_state() {
    reset_run_state();
    mv.fversion = "v.1";
    mv.fvername = "TarnBorelaKL";
    mv.fcomment = "[MainVESKv.1]";
    mv.string_t = "2026/12/14 -- 15:4:3:7";
}

// keep_list: the list file stays open for the caller to read.
inline Outcome parse(const std::vector<std::string>& args, bool keep_list = false) {
    startup_state();
    Outcome o;
    testing::internal::CaptureStdout();
    try {
        shellscript(args);
    } catch (const RunEnded& e) {
        o.ended = true;
        o.status = e.status;
    }
    o.out = testing::internal::GetCapturedStdout();
    if (!keep_list) close_list_file();
    release_run_log();
    return o;
}

// A working directory with a base library, spectra and a few directories.
class CliDir : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"base", "data", "out", "plots", "masks", "cfg"}) std::filesystem::create_directories(d);
        for (const char* f : {"base/lib.txt", "data/spec.fits", "masks/m.txt", "cfg/VESK.config", "cfg/PLOT.config"})
            testkit::spit(f, "x\n");
    }
    testkit::TempDir dir_;
};

}  // namespace vesk::clitest
