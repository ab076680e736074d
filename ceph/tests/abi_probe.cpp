// Instances of every type the plugin and Ceph pass each other, compiled with
// DWARF beside the adapter itself (see CMakeLists.txt): check_abi.sh reads
// their layouts and the interface's vtable from this object and compares
// them with the same read from Ceph's own plugins.
#include "abi/interface.h"

namespace {

class ProbePlugin final : public ceph::ErasureCodePlugin {
public:
  int factory(const std::string &, ceph::ErasureCodeProfile &, ceph::ErasureCodeInterfaceRef *,
              std::ostream *) override {
    return 0;
  }
};

} // namespace

__attribute__((used)) size_t zorv_ceph_abi_probe() {
  ProbePlugin plugin;
  ceph::bufferptr ptr;
  ceph::bufferlist list;
  size_t sizes = sizeof(plugin) + sizeof(ptr) + sizeof(list);
#if ZORV_CEPH_GENERATION == 20
  shard_id_set set;
  shard_id_map<ceph::bufferptr> ptrs(1);
  shard_id_map<ceph::bufferlist> lists(1);
  shard_id_map<int> costs(1);
  mini_flat_map<shard_id_t, std::vector<std::pair<int, int>>> sub_chunks(1);
  sizes += sizeof(set) + ptrs.size() + lists.size() + costs.size() + sub_chunks.size();
#endif
  return sizes;
}
