#include "run/spectrum_outcome.h"

#include <string>

#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"

namespace vesk {

namespace {

struct Outcomes {
    int taken = 0;      // spectra this copy took
    int failed = 0;     // of them, dropped by a step or left without a product
    bool in_hand = false;
    bool dropped = false;
    bool lost = false;  // a product of the spectrum in hand was not written
    int ticket = -1;    // the placeholder of the spectrum in hand
};
Outcomes outcomes;

// The placeholder stays where it is; the signal cleanup forgets it.
void keep_placeholder() {
    platform::unregister_cleanup(outcomes.ticket);
    outcomes.ticket = -1;
}

// " (see LOG)" pointing to the spectrum's own log, only when it was
// written: some steps report a problem on the terminal alone.
std::string see_spectrum_log() {
    const std::string log = trim(mv.arq_logs);
    return platform::exists(log) ? " (see " + log + ")" : "";
}

// A spectrum whose products are not all on disk is not a success: a run in
// which every spectrum lost one (a full disk) must not end with 0.
void count_lost() {
    if (outcomes.in_hand && !outcomes.dropped && !outcomes.lost) {
        outcomes.lost = true;
        ++outcomes.failed;
    }
}

}  // namespace

void spectrum_taken(int placeholder_ticket) {
    if (outcomes.in_hand) spectrum_done();
    keep_placeholder();
    ++outcomes.taken;
    outcomes.in_hand = true;
    outcomes.dropped = false;
    outcomes.lost = false;
    outcomes.ticket = placeholder_ticket;
}

void spectrum_failed(std::string_view step) {
    mv.iskeepon = 0;
    if (!outcomes.in_hand || outcomes.dropped) return;
    outcomes.dropped = true;
    outcomes.in_hand = false;
    if (!outcomes.lost) ++outcomes.failed;
    keep_placeholder();
    log_block(mv.arqglogs, {trim(mv.fcomment) + " spectrum dropped at step " + std::string(step) + ": " +
                            trim(mv.arq_gals) + see_spectrum_log()});
}

void product_not_written(const std::string& product) {
    count_lost();
    log_block(mv.arqglogs, {trim(mv.fcomment) + " product not written: " + product + see_spectrum_log()});
}

void table_rows_not_written() { count_lost(); }

void spectrum_products_written() {
    if (outcomes.in_hand) keep_placeholder();
}

void spectrum_done() {
    if (!outcomes.in_hand) return;
    outcomes.in_hand = false;
    keep_placeholder();
}

void spectrum_abandoned() {
    if (!outcomes.in_hand) return;
    outcomes.in_hand = false;
    platform::cleanup_now(outcomes.ticket);
    outcomes.ticket = -1;
}

bool spectrum_in_hand() { return outcomes.in_hand; }

int orderly_exit_status() {
    return outcomes.taken > 0 && outcomes.failed == outcomes.taken ? kExitAllFailed : kExitOk;
}

void reset_spectrum_outcomes() {
    keep_placeholder();
    outcomes = Outcomes{};
}

}  // namespace vesk
