#pragma once
// Values of the run configuration and the plot configuration.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateConfig {
};

}  // namespace vesk
