// The self-updater: reads the signed feed, and when it offers a version
// above the running one with an artifact for this system, downloads, checks
// and stages it and records it in waiting.json. It never accepts a feed
// below the highest version seen (seen.json only rises) and skips a version
// that failed before. Run checks a minute after it starts, then every six
// hours, or at once on a message on CheckNow, until an update is ready.
//
// Every callback is called on Run's own thread, one at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/updates/feed/verify.h"
#include "core/updates/feed/waiting.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/client.h"

namespace fernwick::update {

// Feeds larger than this are refused.
inline constexpr size_t kMaxFeedBytes = 1 << 20;

struct CheckResult {
  std::string found;  // the version made ready, empty when none
  std::optional<base::Error> err;
};

struct Updater {
  std::string feed_url;
  KeyTable keys;
  std::shared_ptr<const http::Client> client;
  std::string current;
  std::string os, arch;  // the artifact key's two parts
  std::string dir;        // the updates folder
  std::string install_path;
  std::chrono::milliseconds first_check{0};  // 60 s when not positive
  std::chrono::milliseconds interval{0};     // 6 h when not positive
  std::function<void(std::string_view)> logf;
  std::shared_ptr<base::Chan<bool>> check_now;
  std::function<void(bool)> checking;
  std::function<bool()> automatic;
  std::function<void(const std::string&)> found;
  std::function<void(const CheckResult&)> checked;

  // One check: the update made ready, or none, or why the check failed.
  base::Result<std::optional<Ready>> CheckOnce() const;
  // The loop, until an update is ready (ready is called with it) or stop.
  void Run(const base::Context& stop, const std::function<void(const Ready&)>& ready) const;
  // The verified release the feed offers.
  base::Result<Release> FetchFeed() const;
  // The highest version seen.json records; "" when none.
  base::Result<std::string> ReadSeen() const;

 private:
  void Log(std::string_view line) const;
};

}  // namespace fernwick::update
