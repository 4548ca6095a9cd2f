#include "core/agents/bus/run_files.h"

#include <vector>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"

namespace fernwick::wire {

bool RunFiles::ValidRunID(std::string_view run) { return base::IsLowerHex(run, 32); }

bool RunFiles::ValidFileID(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void RunFiles::RemoveLocked(const std::string& run) {
  auto it = runs_.find(run);
  if (it == runs_.end()) return;
  total_ -= it->second.bytes;
  order_.erase(it->second.order_at);
  runs_.erase(it);
}

void RunFiles::SweepLocked() {
  auto now = clock_.Now();
  std::vector<std::string> gone;
  for (const auto& [id, r] : runs_) {
    if (r.expires && *r.expires <= now) gone.push_back(id);
  }
  for (const auto& id : gone) RemoveLocked(id);
}

base::Result<RunFileRef> RunFiles::Put(const std::string& doc, const std::string& run, const std::string& id,
                                       std::string_view data) {
  if (!ValidRunID(run) || !ValidFileID(id)) return base::Fail("wire: invalid run or file id");
  auto size = static_cast<int64_t>(data.size());
  if (size > kRunFileMax) return base::Fail("wire: run file is too large");
  std::lock_guard lk(mu_);
  SweepLocked();
  auto it = runs_.find(run);
  if (it != runs_.end() && it->second.doc != doc) return base::Fail("wire: run belongs to another document");
  int64_t old = 0;
  if (it != runs_.end()) {
    auto f = it->second.files.find(id);
    if (f != it->second.files.end()) old = static_cast<int64_t>(f->second.size());
    if (it->second.bytes + size - old > kRunMax) return base::Fail("wire: run has too much output");
  }
  if (it == runs_.end()) {
    it = runs_.try_emplace(run).first;
    it->second.doc = doc;
    it->second.order_at = order_.insert(order_.end(), run);
  }
  Run& r = it->second;
  r.files[id] = std::string(data);
  r.bytes += size - old;
  total_ += size - old;
  order_.splice(order_.end(), order_, r.order_at);
  while (total_ > kRunFilesMax) {
    auto victim = order_.begin();
    if (victim != order_.end() && *victim == run) ++victim;
    if (victim == order_.end()) break;
    RemoveLocked(std::string(*victim));
  }
  return RunFileRef{id, "/_/wire/runs/" + run + "/files/" + id, size, base::Sha256Hex(data)};
}

void RunFiles::Finish(const std::string& run) {
  std::lock_guard lk(mu_);
  auto it = runs_.find(run);
  if (it != runs_.end()) it->second.expires = clock_.Now() + kRunKeep;
}

std::optional<std::string> RunFiles::Get(const std::string& doc, const std::string& run, const std::string& id) {
  std::lock_guard lk(mu_);
  SweepLocked();
  auto it = runs_.find(run);
  if (it == runs_.end() || it->second.doc != doc) return std::nullopt;
  auto f = it->second.files.find(id);
  if (f == it->second.files.end()) return std::nullopt;
  return f->second;
}

void RunFiles::Drop(const std::string& run) {
  std::lock_guard lk(mu_);
  RemoveLocked(run);
}

void RunFiles::Forget(const std::string& doc) {
  std::lock_guard lk(mu_);
  std::vector<std::string> gone;
  for (const auto& id : order_) {
    if (runs_[id].doc == doc) gone.push_back(id);
  }
  for (const auto& id : gone) RemoveLocked(id);
}

void RunFiles::ForgetUnder(const std::string& folder) {
  std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  std::lock_guard lk(mu_);
  std::vector<std::string> gone;
  for (const auto& id : order_) {
    const std::string& d = runs_[id].doc;
    if (d == folder || d.starts_with(prefix)) gone.push_back(id);
  }
  for (const auto& id : gone) RemoveLocked(id);
}

void RunFiles::Clear() {
  std::lock_guard lk(mu_);
  runs_.clear();
  order_.clear();
  total_ = 0;
}

int64_t RunFiles::Total() const {
  std::lock_guard lk(mu_);
  return total_;
}

}  // namespace fernwick::wire
