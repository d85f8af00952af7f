#pragma once
// A program that links pf_allocation_counter has its global operator new and delete replaced by
// ones that count the allocations and frees of chosen threads while counting is on. Tests and
// benchmarks use it to show that a real-time path allocates nothing.

namespace pf::test {

// From now on, counts (or no longer counts) what the calling thread allocates and frees.
void CountAllocationsOnThisThread(bool counted = true);

// Sets both counts to zero and switches counting on.
void StartCountingAllocations();
void StopCountingAllocations();

// Allocations and frees of the counted threads while counting was on.
long CountedAllocations();
long CountedFrees();
// The bytes the counted allocations asked for.
long long CountedBytes();

} // namespace pf::test
