/*
 * Translates one verbosity level into six on/off flags, leaving them all 0 for a level outside 1
 * to 10.
 */
#include "run/verbosity.h"

namespace vesk {

void verbositymode(int& verbose1, int& verbose2, int& verbose3, int& verbose4, int& verbose5, int& verbose6,
                   int iskeepon, int level) {
    if (iskeepon != 1) return;
    verbose1 = verbose2 = verbose3 = verbose4 = verbose5 = verbose6 = 0;
    // Levels 1 to 7 add up as 1 for verbose1, 2 for verbose2 and 4 for verbose3, so 5 sets the
    // first and third. Levels 8 to 10 each add one more flag.
    switch (level) {
    case 1: verbose1 = 1; break;
    case 2: verbose2 = 1; break;
    case 3: verbose1 = verbose2 = 1; break;
    case 4: verbose3 = 1; break;
    case 5: verbose1 = verbose3 = 1; break;
    case 6: verbose2 = verbose3 = 1; break;
    case 7: verbose1 = verbose2 = verbose3 = 1; break;
    case 8: verbose1 = verbose2 = verbose3 = verbose4 = 1; break;
    case 9: verbose1 = verbose2 = verbose3 = verbose4 = verbose5 = 1; break;
    case 10: verbose1 = verbose2 = verbose3 = verbose4 = verbose5 = verbose6 = 1; break;
    default: break;
    }
}

}  // namespace vesk
