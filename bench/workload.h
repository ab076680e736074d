// What the drivers ask of every workload: set up and check, run the measured
// call a given number of times, check again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bench.h"

namespace bench {

enum class Status { ok, unserved, mismatch };

inline const char *statusName(Status s) {
    return s == Status::ok ? "ok" : s == Status::unserved ? "unserved" : "mismatch";
}

class Workload {
public:
    virtual ~Workload() = default;
    // Builds the inputs and checks the bytes the measured call produces.
    virtual Status setup() = 0;
    virtual void run(uint64_t iterations) = 0;
    // The processor time of run(iterations), or of the part of it that is the
    // measured work (timing.cpp).
    virtual double timedRun(uint64_t iterations);
    // Checks the results once more after the measured calls.
    virtual bool verify() = 0;
};

// memcpy's type: libzorv_libc's and the C library's copies.
using CopyFn = void *(*)(void *, const void *, size_t);

// The workload a job names, libzorv's or its peer's.
std::unique_ptr<Workload> makeWorkload(const Job &job);

// Ends the program on a broken set-up: a benchmark of wrong bytes is no benchmark.
[[noreturn]] void fail(const char *what);

}  // namespace bench
