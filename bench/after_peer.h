// libzorv's encode timed right after a peer call (native only).
#pragma once

#include <memory>

#include "workload.h"

namespace bench {

std::unique_ptr<Workload> afterPeerWorkload(const Job &job);

}  // namespace bench
