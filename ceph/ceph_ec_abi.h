// The part of Ceph's erasure-code plugin interface (release 16.2, "Pacific")
// that the zorv plugin implements or calls, declared here because Ceph ships
// no headers for it. What matters is the binary interface the daemons were
// built with, not the source:
//   - ErasureCodeInterface: the virtual methods in Ceph's declaration order,
//     with the exact parameter types (the daemons call them through the
//     vtable: two destructor slots, then 16 methods).
//   - ErasureCodePlugin: a vtable pointer followed by the `library` handle,
//     which the loader writes after registration.
//   - ErasureCodePluginRegistry::singleton and ::add, and
//     CrushWrapper::add_simple_rule: symbols of the host process, used only by
//     name (their classes' data layout is never touched here).
// A Ceph release that changes any of these needs this file changed with it;
// ceph/tests/check_symbols.sh compares the plugin's needs with the daemons.
#ifndef ZORV_CEPH_EC_ABI_H
#define ZORV_CEPH_EC_ABI_H

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The plugin is compiled with hidden visibility; everything it takes from
// the host process must be referenced with default visibility.
#pragma GCC visibility push(default)
#include <rados/buffer.h>

class CrushWrapper {
public:
  // Adds a rule "take root, choose (indep|firstn) leaves of type
  // failure_domain, emit" and returns its id or a negative errno.
  int add_simple_rule(std::string name, std::string root_name, std::string failure_domain_type,
                      std::string device_class, std::string mode, int rule_type,
                      std::ostream *err = nullptr);
};

namespace ceph {

using ErasureCodeProfile = std::map<std::string, std::string>;

class ErasureCodeInterface {
public:
  virtual ~ErasureCodeInterface() {}

  virtual int init(ErasureCodeProfile &profile, std::ostream *ss) = 0;
  virtual const ErasureCodeProfile &get_profile() const = 0;
  virtual int create_rule(const std::string &name, CrushWrapper &crush, std::ostream *ss) const = 0;
  virtual unsigned int get_chunk_count() const = 0;
  virtual unsigned int get_data_chunk_count() const = 0;
  virtual unsigned int get_coding_chunk_count() const = 0;
  virtual int get_sub_chunk_count() = 0;
  virtual unsigned int get_chunk_size(unsigned int stripe_width) const = 0;
  virtual int minimum_to_decode(const std::set<int> &want_to_read, const std::set<int> &available,
                                std::map<int, std::vector<std::pair<int, int>>> *minimum) = 0;
  virtual int minimum_to_decode_with_cost(const std::set<int> &want_to_read,
                                          const std::map<int, int> &available,
                                          std::set<int> *minimum) = 0;
  virtual int encode(const std::set<int> &want_to_encode, const bufferlist &in,
                     std::map<int, bufferlist> *encoded) = 0;
  virtual int encode_chunks(const std::set<int> &want_to_encode,
                            std::map<int, bufferlist> *encoded) = 0;
  virtual int decode(const std::set<int> &want_to_read, const std::map<int, bufferlist> &chunks,
                     std::map<int, bufferlist> *decoded, int chunk_size) = 0;
  virtual int decode_chunks(const std::set<int> &want_to_read,
                            const std::map<int, bufferlist> &chunks,
                            std::map<int, bufferlist> *decoded) = 0;
  virtual const std::vector<int> &get_chunk_mapping() const = 0;
  virtual int decode_concat(const std::map<int, bufferlist> &chunks, bufferlist *decoded) = 0;
};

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
