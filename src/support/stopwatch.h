#pragma once
// The process stopwatch behind the "Elapsed time: %s" lines and the process times of the
// reports: one per program, started at the beginning of a stage and read at its end.

#include <string>

namespace pixolt {

namespace support {

// Starts the stopwatch from zero (a running one starts over).
void StartTimer();
// Time since StartTimer as "hh:mm:ss.mmm"; "00:00:00.000" when the stopwatch is not running.
std::string GetElapsedTime();
// Stops the stopwatch and sets it back to zero.
void ResetTimer();

// The elapsed-time text of a duration in seconds (negative counts as zero).
std::string FormatElapsedTime(double seconds);

}  // namespace support

}  // namespace pixolt
