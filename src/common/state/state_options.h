#pragma once
// Command-line options, file names and directories, run switches.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateOptions {
};

}  // namespace vesk
