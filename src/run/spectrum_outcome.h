#pragma once
// What became of each spectrum this copy of the program took: the terminal
// and the run log name the ones that were dropped, the exit status tells a
// batch user whether everything was done, and a placeholder is never left
// standing for a spectrum that nobody treated.
//
// A spectrum is taken when the skip-if-done check lets this copy process it
// (its placeholder then is this copy's). From there it ends in one of four
// ways:
//  - done: it reached the end of its steps with every product and, in list
//    mode, its table rows written (spectrum_done).
//  - dropped: a step could not go on with it (spectrum_failed). The loop
//    goes on with the next spectrum; the placeholder stays, so later runs
//    over the same list skip the spectrum as the user asked.
//  - not done: a product or its table rows could not be written
//    (product_not_written, table_rows_not_written). A spectrum without its
//    rows gives up its claim, so that the next run over the list treats it
//    again; one without a product keeps it.
//  - abandoned: the run ended while the spectrum was in hand, by a
//    run-ending error (spectrum_abandoned) or by a signal (the platform's
//    signal cleanup). Its placeholder is removed, provided it is still the
//    very file this copy created and no product has replaced it, so the
//    next run treats the spectrum.
//
// Exit status of an orderly end: 0 when every spectrum taken was done (or
// none was taken); kExitAllFailed when none of them was done; kExitPartly
// when some were done and some were not.

#include <string>
#include <string_view>

namespace vesk {

// This copy takes the current spectrum. `placeholder_ticket` is the
// registration of the placeholder it created (platform::create_registered
// with Cleanup::RemoveIfSame), -1 when it created none. A spectrum still in
// hand from before counts as done.
void spectrum_taken(int placeholder_ticket);

// The current spectrum is skipped: done, or taken, by another run.
void spectrum_skipped();

// THE call of every step that cannot go on with the current spectrum: the
// rest of the spectrum is skipped (iskeepon = 0), the spectrum counts as
// dropped, and one line on the terminal (at every verbosity) and one block
// in the run log name the spectrum, the step (its letter, as "c"), the
// reason a step gave with drop_reason (common/messages.h) and the
// spectrum's log when there is one. The step reports its details itself,
// as before. A second call for the same spectrum, or a call while no
// spectrum is taken (a spectrum skipped as done elsewhere), only lowers
// iskeepon.
void spectrum_failed(std::string_view step);

// A product of the current spectrum could not be written (its writer has
// reported why in the spectrum's log): the run log gets one block naming
// the product and that log, so that a list run's failed writes are found
// where its dropped spectra are. The spectrum is not dropped for it, but it
// is not done.
void product_not_written(const std::string& product);

// The current spectrum's rows could not go into the run-wide table `table`
// for the system's reason `err` (the table block has said so on the
// terminal and in the spectrum's log): the run log gets one block naming
// the spectrum, the table and the reason. The spectrum is not done: its
// claim is given up (release_claim), so the next run over the list fits it
// again and writes its products and rows anew.
void table_rows_not_written(const std::string& table, int err);

// Gives up this copy's claim on the current spectrum: its placeholder is
// removed while it is still the file this copy created (no product has
// taken its place). Nothing happens when no spectrum is in hand.
void release_claim();

// The current spectrum's products are all written (its table rows and its
// report): a copy stopped from here on leaves its placeholder standing, so
// no later run fits it again. The spectrum stays in hand.
void spectrum_products_written();

// The current spectrum reached the end of its steps.
void spectrum_done();

// The run ends early with an error while a spectrum is in hand: its
// placeholder is removed (see above). Nothing happens when none is in hand.
void spectrum_abandoned();

// True while a taken spectrum has neither been dropped nor finished.
bool spectrum_in_hand();

// Exit status of an orderly end of the run (see above).
int orderly_exit_status();

// The last line of a list run: how many spectra this copy took, how many
// of them were done, dropped or not done, how many it skipped, and the run
// log that names those that were not done.
std::string run_summary();

// Forgets every spectrum (tests).
void reset_spectrum_outcomes();

}  // namespace vesk
