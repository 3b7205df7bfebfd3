#include "run/spectrum_outcome.h"

#include <string>
#include <utility>

#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"

namespace vesk {

namespace {

struct Outcomes {
    int taken = 0;     // spectra this copy took
    int done = 0;      // of them, done
    int dropped = 0;   // dropped by a step
    int not_done = 0;  // left without a product or their table rows
    int skipped = 0;   // found done, or taken, by another run
    bool in_hand = false;
    bool dropped_now = false;  // the spectrum in hand was dropped
    bool lost = false;         // a product or the rows of the spectrum in hand were not written
    int ticket = -1;           // the placeholder of the spectrum in hand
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

// A spectrum whose products are not all on disk is not done: a run in
// which every spectrum lost one (a full disk) must not end with 0.
void count_lost() {
    if (outcomes.in_hand && !outcomes.dropped_now) outcomes.lost = true;
}

// The spectrum in hand leaves this copy's hands, done or not.
void finish_in_hand() {
    if (!outcomes.in_hand) return;
    outcomes.in_hand = false;
    if (outcomes.lost) ++outcomes.not_done;
    else ++outcomes.done;
}

// What a step does, for a drop whose step gave no reason of its own.
std::string step_words(std::string_view step) {
    static const std::pair<const char*, const char*> words[] = {
        {"b", "claiming the spectrum"},     {"c", "reading and preparing the spectrum"},
        {"d", "masking and the emission-line fit"}, {"e", "the mask file"},
        {"f", "the base library"},          {"h", "the clustering of the base library"},
        {"i", "the extinction curve"},      {"j", "the nebular continuum"},
        {"l", "the power-law continuum"},   {"m", "the fit"}};
    for (const auto& [letter, what] : words)
        if (step == letter) return what;
    return "step " + std::string(step);
}

std::string count_of(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void spectrum_taken(int placeholder_ticket) {
    if (outcomes.in_hand) spectrum_done();
    keep_placeholder();
    ++outcomes.taken;
    outcomes.in_hand = true;
    outcomes.dropped_now = false;
    outcomes.lost = false;
    outcomes.ticket = placeholder_ticket;
    take_drop_reason();  // nothing said before this spectrum is about it
}

void spectrum_skipped() { ++outcomes.skipped; }

void spectrum_failed(std::string_view step) {
    mv.iskeepon = 0;
    if (!outcomes.in_hand || outcomes.dropped_now) return;
    outcomes.dropped_now = true;
    outcomes.in_hand = false;
    ++outcomes.dropped;
    keep_placeholder();
    std::string why = take_drop_reason();
    if (why.empty()) why = step_words(step) + " could not go on with it";
    const std::string line = trim(mv.fcomment) + " spectrum dropped at step " + std::string(step) + ": " +
                             trim(mv.arq_gals) + ": " + why + see_spectrum_log();
    say4(line);
    log_block(mv.arqglogs, {line});
}

void product_not_written(const std::string& product) {
    count_lost();
    log_block(mv.arqglogs, {trim(mv.fcomment) + " product not written: " + product + see_spectrum_log()});
}

void table_rows_not_written(const std::string& table, int err) {
    count_lost();
    log_block(mv.arqglogs, {trim(mv.fcomment) + " table rows not written: " + trim(mv.arq_gals) + ", table " +
                            table + ": " + platform::error_text(err) + "; the next run over the list treats it again" +
                            see_spectrum_log()});
}

void release_claim() {
    if (!outcomes.in_hand) return;
    platform::cleanup_now(outcomes.ticket);
    outcomes.ticket = -1;
}

void spectrum_products_written() {
    if (outcomes.in_hand) keep_placeholder();
}

void spectrum_done() {
    if (!outcomes.in_hand) return;
    keep_placeholder();
    finish_in_hand();
}

void spectrum_abandoned() {
    if (!outcomes.in_hand) return;
    outcomes.in_hand = false;
    platform::cleanup_now(outcomes.ticket);
    outcomes.ticket = -1;
}

bool spectrum_in_hand() { return outcomes.in_hand; }

int orderly_exit_status() {
    if (outcomes.done == outcomes.taken) return kExitOk;
    return outcomes.done == 0 ? kExitAllFailed : kExitPartly;
}

std::string run_summary() {
    std::string s = "VESK: " + count_of(outcomes.taken, "spectrum", "spectra") + " taken, " +
                    std::to_string(outcomes.done) + " done, " + std::to_string(outcomes.dropped) + " dropped";
    if (outcomes.not_done > 0)
        s += ", " + std::to_string(outcomes.not_done) + " not done (products or table rows not written)";
    if (outcomes.skipped > 0) s += "; " + std::to_string(outcomes.skipped) + " skipped as done or taken by another run";
    if (outcomes.dropped + outcomes.not_done > 0) s += "; the run log " + trim(mv.arqglogs) + " names them";
    return s;
}

void reset_spectrum_outcomes() {
    keep_placeholder();
    outcomes = Outcomes{};
    take_drop_reason();
}

}  // namespace vesk
