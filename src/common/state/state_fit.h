#pragma once
// Fit results shared between the fit, the line fit, the statistics and the products.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateFit {
};

}  // namespace vesk
