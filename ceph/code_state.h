// What a pool's code keeps, whatever Ceph generation calls it: the profile
// as Ceph stores it, its settings and the code over libzorv.
#ifndef ZORV_CEPH_CODE_STATE_H
#define ZORV_CEPH_CODE_STATE_H

#include <ostream>

#include "abi/host.h"
#include "profile.h"
#include "stripe_codec.h"

namespace zorv_ceph {

// Ceph's rule type of erasure-coded pools.
inline constexpr int kErasureRuleType = 3;

struct CodeState {
  ceph::ErasureCodeProfile profile;
  CodeProfile settings;
  StripeCodec codec;
  // Ceph 16.2's simple rules take at most 20 chunks (later releases size
  // them by the pool): create_rule says so for wider codes there.
  bool rules_stop_at_20 = false;

  // Reads profile (writing its defaults back); 0 or -EINVAL, with the
  // reason on messages when given.
  int init(ceph::ErasureCodeProfile &given, std::ostream *messages);
  // What create_rule adds to a rule Ceph made: the note for 16.2's cap.
  void note_rule(int rule, const std::string &name, std::ostream *ss) const;
};

} // namespace zorv_ceph

#endif
