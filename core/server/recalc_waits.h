// Data writes that wait for a page to recalculate what they changed.
//
// A data write with "?recalculate=wait" that leaves the page stale parks a
// wait for the document's path and the written bytes' entity tag; the open
// tabs that hear of the write recalculate and save, and the save route tells
// the table how each save of that entity tag ended. A wait ends when a save
// succeeded, when every asked tab answered without one, after the grace
// period for tab answers, when its time runs out or the request ends, or
// when the table shuts down. A wait no tab can settle ends "no-browser"
// (no hidden browser takes over yet). The table holds at most kMaxWaits
// waits; a write past that answers without waiting.
#pragma once

#include <chrono>
#include <expected>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/server/live_notices.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace http {
class Request;
}

namespace fernwick::server {

// The default and the bounds of a wait's time, in milliseconds.
inline constexpr int64_t kRecalcDefaultMs = 8000;
inline constexpr int64_t kRecalcMinMs = 500;
inline constexpr int64_t kRecalcMaxMs = 15000;

// A write's request to wait.
struct RecalcRequest {
  int64_t total_ms = kRecalcDefaultMs;
};

// The refusal of a malformed request: its title and sentence.
struct RecalcRequestError {
  std::string error;
  std::string message;
};

// How a wait ended: recalculated, or a code with its why.
struct RecalcOutcome {
  bool recalculated = false;
  std::string code;  // "no-browser", "save-refused", "page-error" or "timeout"
};

// The request of the query keys "recalculate" and "timeout" (none: no wait);
// query_rules says the write uses rules given in the query.
std::expected<std::optional<RecalcRequest>, RecalcRequestError> RecalcRequestFor(const http::Request& r,
                                                                                  bool query_rules);

// One parked wait.
class RecalcWait {
 public:
  RecalcWait(std::string path, std::string etag) : path_(std::move(path)), etag_(std::move(etag)) {}
  const std::string& path() const { return path_; }
  const std::string& etag() const { return etag_; }
  // How many tabs were asked to recalculate.
  void ExpectTabs(int n);

 private:
  friend class RecalcWaitTable;
  const std::string path_, etag_;
  std::mutex mu_;
  std::condition_variable wake_;
  int expect_ = 0, answered_ = 0;
  bool counted_ = false, saved_ = false, refused_ = false, closed_ = false;
};

// The waits of one site.
class RecalcWaitTable : public RecalcWaits {
 public:
  static constexpr size_t kMaxWaits = 256;
  // The grace period for tab answers after the tabs were counted.
  static constexpr std::chrono::milliseconds kTabGrace{3000};

  // A new wait for path at etag; none when the table is full.
  std::shared_ptr<RecalcWait> Park(const std::string& path, std::string etag);
  // Waits until the wait settles (see the file comment) and drops it.
  RecalcOutcome Await(const base::Context& ctx, const std::shared_ptr<RecalcWait>& wait, int64_t total_ms);
  // Ends every wait, now and later ("no-browser").
  void Shutdown();

  bool Matching(const std::string& path, std::string_view etag) override;
  void SaveFinished(const std::string& path, std::string_view etag, bool success, bool hidden) override;

 private:
  void Drop(const std::shared_ptr<RecalcWait>& wait);

  std::mutex mu_;
  bool closed_ = false;
  std::vector<std::shared_ptr<RecalcWait>> waits_;
};

}  // namespace fernwick::server
