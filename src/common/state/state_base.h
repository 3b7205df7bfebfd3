#pragma once
// The base library, the clustered library and its index maps.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateBase {
};

}  // namespace vesk
