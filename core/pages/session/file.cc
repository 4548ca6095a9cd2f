#include "core/pages/session/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "core/pages/session/paths.h"

namespace fernwick::server::session {

int64_t TodayDay() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() / 86400;
}

bool File::AnsweredByEarlier(std::string_view path) const {
  auto p = paths_.load();
  for (const auto& e : p->earlier) {
    if (e.abs.empty() || !SamePath(e.abs, path)) continue;
    struct stat st {};
    if (::stat(e.abs.c_str(), &st) == 0) return false;
    return errno == ENOENT;
  }
  return false;
}

void File::BeginPublication() const {
  std::lock_guard lock(pub_mu_);
  ++pending_publications_;
}

void File::EndPublication() const {
  std::lock_guard lock(pub_mu_);
  if (--pending_publications_ == 0) pub_cv_.notify_all();
}

void File::WaitPublications() const {
  std::unique_lock lock(pub_mu_);
  pub_cv_.wait(lock, [this] { return pending_publications_ == 0; });
}

void File::RecordServerWrite(const std::string& fp) {
  last_server_write_ = fp;
  last_stable_observation_ = fp;
  external_since_own_write_ = false;
  Changed(false);
}

void File::RecordStableObservation(const std::string& fp) {
  if (fp != last_server_write_) external_since_own_write_ = true;
  bool differs = fp != last_stable_observation_;
  last_stable_observation_ = fp;
  if (differs) Changed(false);
}

void File::NoteExternalWrite(const std::string& fp) {
  if (fp != last_server_write_) external_since_own_write_ = true;
}

bool File::NoteFirstObservation(const std::string& fp) {
  if (!last_server_write_.empty()) return false;
  last_server_write_ = fp;
  last_stable_observation_ = fp;
  external_since_own_write_ = false;
  Changed(false);
  return true;
}

void File::RecordSaveReceipt(const std::string& save_id, const std::string& etag) {
  last_save_id_ = save_id;
  last_save_etag_ = etag;
}

std::string File::SaveReceiptFor(std::string_view etag) const {
  if (last_save_id_.empty() || last_save_etag_.empty() || last_save_etag_ != etag) return "";
  return last_save_id_;
}

void File::SetHistoryKey(const std::string& key) {
  if (history_key_.empty()) history_key_ = key;
}

void File::SetPaths(std::string abs, std::string rel, std::string name) {
  auto p = std::make_shared<Paths>();
  p->abs = std::move(abs);
  p->rel = std::move(rel);
  p->name = std::move(name);
  paths_.store(std::move(p));
}

void File::SetMovedPaths(std::string abs, std::string rel, std::string name, const std::string& old_abs,
                         const std::string& old_rel) {
  auto cur = paths_.load();
  auto p = std::make_shared<Paths>();
  p->earlier.push_back({old_rel, old_abs});
  if (cur) {
    for (const auto& e : cur->earlier) {
      if (p->earlier.size() >= kMaxEarlierPaths) break;
      if (SamePath(e.abs, abs) || SamePath(e.abs, old_abs)) continue;
      p->earlier.push_back(e);
    }
  }
  p->abs = std::move(abs);
  p->rel = std::move(rel);
  p->name = std::move(name);
  paths_.store(std::move(p));
}

void File::Touch() {
  int64_t today = TodayDay();
  int64_t old = used_.exchange(today);
  if (old != today) Changed(false);
}

}  // namespace fernwick::server::session
