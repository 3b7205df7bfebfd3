#include "run/main_program.h"

namespace vesk {

// The spectra are not processed yet: with nothing to walk the run goes on
// to its end, as with a list of no spectra.
void loop_over_spectra() {}

}  // namespace vesk
