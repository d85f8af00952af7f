#pragma once
// Thread priorities and floating-point settings for processing threads.

#include <string>

namespace pf {

// Raises the calling thread to real-time (SCHED_FIFO) priority where the system allows it.
// Returns false where it does not; the first refusal in the process is reported once on stderr.
bool RaiseToRealTime(int priority = 70);

// Returns the calling thread to normal (SCHED_OTHER) scheduling.
void SetNormalPriority();

// True when the calling thread runs at real-time priority.
bool IsRealTime();

// Makes the calling thread flush denormal floats to zero (flush-to-zero and denormals-are-zero),
// so decaying tails (reverbs, filters, feedback) never fall onto the slow denormal path.
void EnableDenormalFlush();

// True when the calling thread flushes denormals.
bool DenormalFlushEnabled();

} // namespace pf
