#pragma once
// What became of each spectrum this copy of the program took: the run log
// names the ones that were dropped, the exit status tells a batch user when
// nothing was done, and a placeholder is never left standing for a spectrum
// that nobody treated.
//
// A spectrum is taken when the skip-if-done check lets this copy process it
// (its placeholder then is this copy's). From there it ends in one of three
// ways:
//  - dropped: a step could not go on with it (spectrum_failed). The loop
//    goes on with the next spectrum; the placeholder stays, so later runs
//    over the same list skip the spectrum as the user asked.
//  - done: it reached the end of its steps (spectrum_done).
//  - abandoned: the run ended while the spectrum was in hand, by a
//    run-ending error (spectrum_abandoned) or by a signal (the platform's
//    signal cleanup). Its placeholder is removed, provided it is still the
//    very file this copy created and no product has replaced it, so the
//    next run treats the spectrum.
//
// Exit status of an orderly end: 0, or kExitAllFailed when the run took at
// least one spectrum and every one it took was dropped or left without one
// of its products or its table rows.

#include <string>
#include <string_view>

namespace vesk {

// This copy takes the current spectrum. `placeholder_ticket` is the
// registration of the placeholder it created (platform::create_registered
// with Cleanup::RemoveIfSame), -1 when it created none. A spectrum still in
// hand from before counts as done.
void spectrum_taken(int placeholder_ticket);

// THE call of every step that cannot go on with the current spectrum: the
// rest of the spectrum is skipped (iskeepon = 0), the spectrum counts as
// failed and the run log gets one block naming the spectrum, the step
// (its letter, as "c") and the spectrum's log where the step's own report
// stands. The step reports its reason itself, as before. A second call for
// the same spectrum, or a call while no spectrum is taken (a spectrum
// skipped as done elsewhere), only lowers iskeepon.
void spectrum_failed(std::string_view step);

// A product of the current spectrum could not be written (its writer has
// reported why in the spectrum's log): the run log gets one block naming
// the product and that log, so that a list run's failed writes are found
// where its dropped spectra are. The spectrum is not dropped by it, but it
// counts as failed for the run's exit status.
void product_not_written(const std::string& product);

// The current spectrum's rows could not go into the run-wide tables (the
// table block has said why, on the terminal, in the run log and in the
// spectrum's log): like a product not written, the spectrum is not dropped
// but counts as failed for the run's exit status.
void table_rows_not_written();

// The current spectrum's products are all written (its table rows and its
// report): a copy stopped from here on leaves its placeholder standing, so
// no later run fits it again. The spectrum stays in hand.
void spectrum_products_written();

// The current spectrum reached the end of its steps with its products
// written.
void spectrum_done();

// The run ends early with an error while a spectrum is in hand: its
// placeholder is removed (see above). Nothing happens when none is in hand.
void spectrum_abandoned();

// True while a taken spectrum has neither been dropped nor finished.
bool spectrum_in_hand();

// Exit status of an orderly end of the run (see above).
int orderly_exit_status();

// Forgets every spectrum (tests).
void reset_spectrum_outcomes();

}  // namespace vesk
