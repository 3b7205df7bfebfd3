#pragma once
// The run-wide tables and the text report: the stamp of the table block, the
// report's power-law exponent.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateProductsTables {
    std::string original;    // date stamp taken when the table block of a spectrum starts
    double alpha_pl = -9.0;  // exponent of the power law of the best solution; -9 without it
};

}  // namespace vesk
