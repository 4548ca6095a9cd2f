// Test helper of package server: a live sync that records what the site
// told it, one line per notice.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/pages/tabs/live_notices.h"

namespace fernwick::server::testing {

class LiveRecorder : public LiveNotices {
 public:
  void AcceptServerReplacement(const session::File&, const WrittenFile&) override { Add("accept"); }
  bool PublishExternalChange(const session::File&, std::string_view message, std::string_view content,
                             std::string_view) override {
    Add("external: " + std::string(message), content);
    return true;
  }
  void PublishSave(const session::File&, std::string_view message, std::string_view content, std::string_view,
                   std::string_view save_id) override {
    Add("save: " + std::string(message) + " " + std::string(save_id), content);
  }
  void NotifyWarning(const session::File&, std::string_view message) override { Add("warning: " + std::string(message)); }
  void BroadcastStored(const session::File&, base::SharedBytes content, std::string_view, SaveOrigin origin) override {
    std::string e = "stored";
    if (!origin.save_id.empty()) e += " save " + std::string(origin.save_id);
    if (!origin.stream_id.empty()) e += " stream " + std::string(origin.stream_id);
    Add(std::move(e), content.view());
  }
  void NotifyGuard(const session::File&, std::string_view action, std::string_view message,
                   const json::Value&) override {
    Add("guard " + std::string(action) + ": " + std::string(message));
  }
  bool EmptyPending(const std::string&) override { return empty_pending; }
  void Lease(const std::shared_ptr<session::File>&) override { Add("lease"); }
  void Unlease(const session::File&) override { Add("unlease"); }
  void Poke(const session::File&) override { Add("poke"); }

  // Every notice so far, in order.
  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The page content of the last notice that carried one.
  std::string LastContent() {
    std::lock_guard lock(mu_);
    return last_content_;
  }
  bool empty_pending = false;

 private:
  void Add(std::string e, std::string_view content = {}) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
    if (!content.empty()) last_content_ = content;
  }
  std::mutex mu_;
  std::vector<std::string> events_;
  std::string last_content_;
};

}  // namespace fernwick::server::testing
