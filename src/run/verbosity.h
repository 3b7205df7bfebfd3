#pragma once

namespace vesk {

// Turns the verbosity level into the six flags (all 0, then by the level's
// table). Changes nothing when iskeepon is not 1.
void verbositymode(int& verbose1, int& verbose2, int& verbose3, int& verbose4, int& verbose5, int& verbose6,
                   int iskeepon, int level);

}  // namespace vesk
