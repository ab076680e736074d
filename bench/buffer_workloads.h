// The workloads on one buffer, one class each for both libraries: a
// checksum, and a copy.
#pragma once

#include <memory>

#include "workload.h"

namespace bench {

std::unique_ptr<Workload> checksumWorkload(const Job &job);
std::unique_ptr<Workload> copyWorkload(const Job &job);

}  // namespace bench
