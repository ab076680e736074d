// A pool profile's settings for the plugin: read, checked against what the
// library serves, with the defaults written back into the profile.
#ifndef ZORV_CEPH_PROFILE_H
#define ZORV_CEPH_PROFILE_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace zorv_ceph {

// Largest accepted packetsize: a chunk is at least one packet, and chunk
// sizes must stay far from the 32-bit limits of the library and of Ceph.
inline constexpr uint32_t kMaxPacketSize = 1u << 20;

struct CodeProfile {
  uint32_t k = 0;
  uint32_t m = 0;
  uint32_t code_type = 0;
  uint32_t packet_size = 0;
  std::string rule_root;
  std::string rule_failure_domain;
  std::string rule_device_class;
};

// 0, or -EINVAL with the reason on ss. Missing or empty keys take their
// defaults, which are written back (as Ceph's own plugins do, so that the
// stored profile says what is in use).
int parse_profile(std::map<std::string, std::string> &profile, CodeProfile *out, std::ostream &ss);

} // namespace zorv_ceph

#endif
