#pragma once
// Wall-clock step timers and processor-time timers. The date stamp fdate()
// lives with the log writing in common/messages.h.

#include <cstdint>

namespace vesk {

// Mode 0 starts the timer (count rate and start count); any other mode
// stores the end count; mode 1 also prints the elapsed time.
void SystemClock(std::int32_t& start, std::int32_t& end, std::int32_t& rate, int mode = 0);
// The elapsed-time block that mode 1 prints, for a given pair of counts.
void SystemClockEcho(std::int32_t start, std::int32_t end, std::int32_t rate);
// Processor time in seconds; verbose 1 echoes it.
double Start_Timer(int verbose = 0);
// With verbose 1 prints the processor time spent since start.
void EndingTimer(double start, int verbose = 0);

}  // namespace vesk
