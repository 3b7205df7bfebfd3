#pragma once
// The run-wide tables and the text report: the stamp of the table block, the
// report's power-law exponent.
#include <string>

namespace vesk {

struct StateProductsTables {
    std::string table_stamp;           // date stamp taken when the table block of a spectrum starts
    double power_law_exponent = -9.0;  // of the best solution; -9 without the power law
};

}  // namespace vesk
