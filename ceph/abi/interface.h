// The interface declaration of the Ceph generation this build is for:
// ZORV_CEPH_GENERATION 16 (Ceph 16.2 and 18.2, which declare it alike) or
// 20 (Ceph 20.2).
#ifndef ZORV_CEPH_ABI_INTERFACE_H
#define ZORV_CEPH_ABI_INTERFACE_H

#if ZORV_CEPH_GENERATION == 20
#include "abi/tentacle.h"
#elif ZORV_CEPH_GENERATION == 16
#include "abi/pacific.h"
#else
#error "ZORV_CEPH_GENERATION must be 16 (Ceph 16.2, 18.2) or 20 (Ceph 20.2)"
#endif

#endif
