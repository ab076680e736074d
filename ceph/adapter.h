// The object Ceph's interface calls, for this build's generation (one
// adapter per generation: adapter_pacific.cpp, adapter_tentacle.cpp).
#ifndef ZORV_CEPH_ADAPTER_H
#define ZORV_CEPH_ADAPTER_H

#include <memory>

#include "abi/interface.h"

namespace zorv_ceph {

// A code not yet initialised (Ceph's factory calls init next).
std::shared_ptr<ceph::ErasureCodeInterface> new_code(bool rules_stop_at_20);

} // namespace zorv_ceph

#endif
