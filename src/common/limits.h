#pragma once
// The fixed capacities of the program. Data beyond them are refused with the
// messages of the readers (never cut silently); arrays are sized to their
// data and these numbers are only the checked ceilings.

namespace vesk {

inline constexpr int kMaxGrid = 20000;      // points of the model grid and of a base spectrum
inline constexpr int kMaxObserved = 20000;  // points of an observed spectrum
inline constexpr int kMaxBase = 2000;       // base spectra of a library
inline constexpr int kMaxSlots = 2000;     // slots of a parameter vector of the synthesis
inline constexpr int kMaxParams = 20;       // lower and upper bounds of the fit parameters
inline constexpr int kMaxMask = 20;         // intervals of a mask file
inline constexpr int kMaxArgs = 2000;       // command-line arguments kept

}  // namespace vesk
