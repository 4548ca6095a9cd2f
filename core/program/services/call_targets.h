// What the calls of app windows to services look up in the apps store for
// one calling app and one service name: the two records, the service's
// summary and the run spec last built from its record. Kept while the store's
// records stay as they were (Store::Changes); any change of them starts
// over, so nothing kept is older than the store. The checks of each call
// are made on what is kept, every time: only the looking up and the
// building are saved.
//
// At most kMaxTargets pairs (and as many specs) are kept; past that the
// cache starts over.
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/apps/store/record.h"
#include "core/apps/store/store.h"
#include "core/program/services/service_spec.h"

namespace fernwick::svchost {

struct CallTarget {
  std::optional<pageapps::Record> caller;   // by install id
  std::optional<pageapps::Record> service;  // the first windowless app of the name, whoever owns it
  std::string summary;                      // the service record's summary ("" when none)
  // Built from *service; one for all callers of the service, so its spec
  // (which holds the service's code) is kept once.
  std::shared_ptr<SpecMemo> spec = std::make_shared<SpecMemo>();
};

// The target as the store has it now, kept by nobody.
std::shared_ptr<CallTarget> ReadCallTarget(const pageapps::Store& store, const std::string& caller_id,
                                           const std::string& service_name);

class CallTargets {
 public:
  static constexpr size_t kMaxTargets = 256;
  std::shared_ptr<CallTarget> Of(const std::shared_ptr<const pageapps::Store>& store, const std::string& caller_id,
                                 const std::string& service_name);

 private:
  std::mutex mu_;
  std::weak_ptr<const pageapps::Store> store_;  // guarded by mu_
  uint64_t changes_ = 0;                    // guarded by mu_
  std::map<std::string, std::shared_ptr<CallTarget>> targets_;  // guarded by mu_
  std::map<std::string, std::shared_ptr<SpecMemo>> specs_;       // by service id; guarded by mu_
};

}  // namespace fernwick::svchost
