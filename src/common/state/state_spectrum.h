#pragma once
// The observed spectrum on its own grid and its per-spectrum switches.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateSpectrum {
};

}  // namespace vesk
