#include "core/program/services/call_targets.h"

#include "core/apps/declaration/spec_json.h"

namespace fernwick::svchost {

std::shared_ptr<CallTarget> ReadCallTarget(const pageapps::Store& store, const std::string& caller_id,
                                           const std::string& service_name) {
  auto t = std::make_shared<CallTarget>();
  t->caller = store.Get(caller_id);
  t->service = store.ByServiceName(service_name);
  pageapps::ServiceSpec declared;
  if (t->service && t->service->provides &&
      pageapps::FromJson(*t->service->provides, &declared, json::DecodeOptions{}))
    t->summary = declared.summary;
  return t;
}

std::shared_ptr<CallTarget> CallTargets::Of(const std::shared_ptr<const pageapps::Store>& store,
                                            const std::string& caller_id, const std::string& service_name) {
  // Read before the records: what is read after it is at least as new.
  const uint64_t changes = store->Changes();
  std::string key = caller_id + '\0' + service_name;
  {
    std::lock_guard lk(mu_);
    if (store_.lock() != store || changes > changes_) {
      targets_.clear();
      specs_.clear();
      store_ = store;
      changes_ = changes;
    }
    if (changes == changes_) {
      if (auto it = targets_.find(key); it != targets_.end()) return it->second;
    }
  }
  auto t = ReadCallTarget(*store, caller_id, service_name);
  std::lock_guard lk(mu_);
  // Kept only while no change came meanwhile (one that did is seen by the
  // next call, which starts over).
  if (store_.lock() == store && changes == changes_) {
    if (targets_.size() >= kMaxTargets) {
      targets_.clear();
      specs_.clear();
    }
    // Records read at the same count are the same: the run spec of one service
    // serves every caller.
    if (t->service) {
      std::shared_ptr<SpecMemo>& memo = specs_[t->service->id];
      if (!memo) memo = t->spec;
      t->spec = memo;
    }
    targets_[std::move(key)] = t;
  }
  return t;
}

}  // namespace fernwick::svchost
