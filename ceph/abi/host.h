// What every Ceph release the plugin is built for shares with it: the
// bufferlist (Ceph's public rados/buffer.h, namespace ceph::buffer::v15_2_0
// in 16.2, 18.2 and 20.2), the plugin object the loader registers, the
// registry, and the loader's two entry points. Ceph ships no headers for
// these, so they are declared here as the daemons were built with them
// (ceph/tests/check_abi.sh compares them with each release's DWARF).
//   - ErasureCodePlugin: a vtable pointer followed by the `library` handle,
//     which the loader writes after registration.
//   - ErasureCodePluginRegistry::singleton and ::add: symbols of the host
//     process, used by name only (the class's data is never touched here).
#ifndef ZORV_CEPH_ABI_HOST_H
#define ZORV_CEPH_ABI_HOST_H

#include <map>
#include <memory>
#include <ostream>
#include <string>

// The plugin is compiled with hidden visibility; everything it takes from
// the host process must be referenced with default visibility.
#pragma GCC visibility push(default)
#include <rados/buffer.h>

class CrushWrapper;

namespace ceph {

using ErasureCodeProfile = std::map<std::string, std::string>;

class ErasureCodeInterface;
using ErasureCodeInterfaceRef = std::shared_ptr<ErasureCodeInterface>;

class ErasureCodePlugin {
public:
  void *library = nullptr; // set by the loader: the handle it got from dlopen
  virtual ~ErasureCodePlugin() {}
  virtual int factory(const std::string &directory, ErasureCodeProfile &profile,
                      ErasureCodeInterfaceRef *erasure_code, std::ostream *ss) = 0;
};

class ErasureCodePluginRegistry {
public:
  static ErasureCodePluginRegistry singleton;
  // 0, or -EEXIST when the name is taken; the registry then owns plugin.
  int add(const std::string &name, ErasureCodePlugin *plugin);
};

} // namespace ceph

// The loader's entry points: the Ceph version the plugin was built for
// (compared for equality with the daemon's), then the registration.
extern "C" {
const char *__erasure_code_version();
int __erasure_code_init(char *plugin_name, char *directory);
}
#pragma GCC visibility pop

#endif
