// How a workload is measured: natively by the clock, median of samples; under
// the instruction counter by N and 2N calls.
#pragma once

#include <cstdint>
#include <utility>

#include "bench.h"
#include "workload.h"

namespace bench {

// The processor time of this thread, in seconds.
double seconds();

// The median time per call of a, and of b when given: samples of the two
// alternate, so that whatever else the machine does at the time weighs on
// both alike and their ratio holds.
std::pair<double, double> medianSecondsPerCall(Workload &a, Workload *b);

// The figure of a time per call: GB/s of data bytes; the load reports its
// microseconds per call.
double figureOf(const Job &job, double secondsPerCall);

// Iterations under the counter (N; the script runs N and 2N).
uint64_t countedIterations(const Job &job);

// A run under the counter: set-up and check, the measured call ITERATIONS
// times, check again; prints "ok", or "unserved" when libzorv has no codec.
int countedRun(const Job &job, uint64_t iterations);

}  // namespace bench
