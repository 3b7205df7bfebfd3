/*
 * Defines the shared state block and its reset.
 */
#include "common/run_state.h"

namespace vesk {

modvariabletype mv;

// Assigns over mv in place, so its address stays valid.
void reset_run_state() { mv = modvariabletype{}; }

}  // namespace vesk
