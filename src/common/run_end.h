#pragma once
// Ending the run from anywhere: a condition that makes the whole run
// pointless prints its messages, then calls end_run. The main program
// catches it, so destructors run (temporary files removed, locks released)
// and the process ends with the given status: 0 for an orderly end (the
// informational words, the demonstration, the cosmology mode), non-zero for
// every run-ending error.

namespace vesk {

struct RunEnded {
    int status;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
// An orderly end of a run that took at least one spectrum and did none of
// them: each was dropped by an error or lost a product or its table rows.
inline constexpr int kExitAllFailed = 3;
// An orderly end of a run that took spectra and did some of them but not
// all: the others were dropped or lost a product or their table rows.
inline constexpr int kExitPartly = 4;

[[noreturn]] inline void end_run(int status) { throw RunEnded{status}; }

}  // namespace vesk
