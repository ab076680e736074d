// Ceph's erasure-code interface as 16.2 ("Pacific") and 18.2 ("Reef")
// declare it: the same virtual methods in the same order with the same
// parameter types (two destructor slots, then 16 methods); the daemons call
// them through the vtable. CrushWrapper::add_simple_rule is a symbol of the
// host process, taken by name (its class's layout is never touched).
#ifndef ZORV_CEPH_ABI_PACIFIC_H
#define ZORV_CEPH_ABI_PACIFIC_H

#include <set>
#include <utility>
#include <vector>

#include "abi/host.h"

#pragma GCC visibility push(default)
class CrushWrapper {
public:
  // Adds a rule "take root, choose (indep|firstn) leaves of type
  // failure_domain, emit" and returns its id or a negative errno.
  int add_simple_rule(std::string name, std::string root_name, std::string failure_domain_type,
                      std::string device_class, std::string mode, int rule_type,
                      std::ostream *err = nullptr);
};

namespace ceph {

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

} // namespace ceph
#pragma GCC visibility pop

#endif
