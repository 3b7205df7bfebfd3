#pragma once
// Command-line options, file names and directories, run switches.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateOptions {
    // (loop) names used by the skip check and the locks
    std::string arq_conf = "VESK.config";
    std::string arq_outs;
    std::string outs_dir = "./";
    int delay_on = 0;
};

}  // namespace vesk
