#pragma once
// The fixed capacities of the program. Data beyond them are refused with the
// messages of the readers (never cut silently); arrays are sized to their
// data and these numbers are only the checked ceilings.

namespace vesk {

inline constexpr int kMaxGrid = 20000;      // points of the model grid and of a base spectrum
inline constexpr int kMaxObserved = 20000;  // points of an observed spectrum
inline constexpr int kMaxBase = 2000;       // base spectra of a library
// Columns of the base the fit works on: the base spectra, then the nebular
// continuum and the power law that the run may add to them.
inline constexpr int kMaxColumns = kMaxBase + 2;
// Slots of a parameter vector of the synthesis: the scale, one weight per
// column, the power-law index, two extinctions, four kinematic values and the
// filling factor.
inline constexpr int kMaxSlots = kMaxColumns + 9;
inline constexpr int kMaxParams = 20;       // lower and upper bounds of the fit parameters
inline constexpr int kMaxMask = 20;         // intervals of a mask file
inline constexpr int kMaxArgs = 2000;       // command-line arguments kept

}  // namespace vesk
