/*
 * Times a step by two readings of a clock. SystemClock takes the tick count: a first call in mode
 * 0 stores start and rate, and a later call with the same variables stores end and, in mode 1,
 * hands all three to SystemClockEcho. Start_Timer and EndingTimer do the same for processor time,
 * with the start value held by the caller.
 */
#include "numeric/timers.h"

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"

namespace vesk {

void SystemClock(std::int32_t& start, std::int32_t& end, std::int32_t& rate, int mode) {
    if (mode == 0) {
        platform::system_clock(start, rate);
        return;
    }
    // The rate read here is dropped, so the echo divides by the one stored at the start.
    std::int32_t unused_rate = 0;
    platform::system_clock(end, unused_rate);
    if (mode == 1) SystemClockEcho(start, end, rate);
}

void SystemClockEcho(std::int32_t start, std::int32_t end, std::int32_t rate) {
    std::string shown;
    if (rate < 1) {
        shown = ff::tF(-999.0, 25, 5);  // no tick counter on this platform
    } else {
        // Single-precision division, as the printed digits have always been
        // made; a counter that wrapped between the readings still counts forward.
        const float secs = static_cast<float>(platform::elapsed_ticks(start, end)) / static_cast<float>(rate);
        shown = ff::tF(static_cast<double>(secs), 25, 5);
    }
    say_blank();
    echo_tag("[SystemClock]");
    say4("Elapsed time: " + shown + " [s]");
    echo_tag("[SystemClock]");
}

double Start_Timer(int verbose) {
    const double t = platform::cpu_time();
    if (verbose == 1) {
        echo_tag("[Start_Timer]");
        echo_kv("Starting", ff::tF(t, 15, 4) + " s");
        echo_tag("[Start_Timer]");
    }
    return t;
}

void EndingTimer(double start, int verbose) {
    const double t = platform::cpu_time();
    if (verbose == 1) {
        echo_tag("[EndingTimer]");
        echo_kv("Telapsed", ff::tF(t - start, 15, 4) + " s");
        echo_tag("[EndingTimer]");
    }
}

}  // namespace vesk
