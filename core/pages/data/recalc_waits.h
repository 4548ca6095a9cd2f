// Data writes that wait for a page to recalculate what they changed.
//
// A data write with "?recalculate=wait" that leaves the page stale parks a
// wait for the document's path and the written bytes' entity tag; the live
// notice of the write asks the page's open tabs to recalculate it ({id,
// etag} under "recalculate"), and the number of tabs that got the notice is
// the number of answers expected. A tab either saves with that entity tag
// as If-Match (the save route tells the table how the save ended) or posts
// a note ("busy" or "error") to POST /_/recalc/{token}.
//
// Await ends a wait: a successful save of the tag settles it at once; when
// every tab answered "busy" the hidden browser starts after a short grace
// (a tab's save may still win); when a tab refused or failed and all have
// answered, the write ends with that reason; tabs silent for 3 s, or no tab
// at all, hand over to the hidden browser at once. Without a runner such a
// wait ends "no-browser". The request's own end or its time gives
// "timeout"; the table's shutdown gives "no-browser".
//
// The table holds at most kMaxWaits waits; a write past that answers
// without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/pages/tabs/live_notices.h"
#include "core/pages/site/recalc_runner.h"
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

// The outcome codes of a wait; a runner's errors carry the same codes.
inline constexpr std::string_view kRecalcNoBrowser = "no-browser";
inline constexpr std::string_view kRecalcSaveRefused = "save-refused";
inline constexpr std::string_view kRecalcPageError = "page-error";
inline constexpr std::string_view kRecalcTimeout = "timeout";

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
  std::string code;  // one of the kRecalc* codes
  bool operator==(const RecalcOutcome&) const = default;
};

// The request of the query keys "recalculate" and "timeout" (none: no wait);
// query_rules says the write uses rules given in the query.
std::expected<std::optional<RecalcRequest>, RecalcRequestError> RecalcRequestFor(const http::Request& r,
                                                                                  bool query_rules);

// How long all tabs answering "busy" leave a tab's save to win before the
// hidden run starts: 750 ms, or with a runner a third of the time left,
// from 50 to 750 ms.
std::chrono::milliseconds RecalcGrace(std::chrono::steady_clock::duration left, bool has_runner);

// The time of the waits: real, or moved by hand in tests.
class WaitClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  virtual TimePoint Now() const = 0;
  // Waits on cv (lk held, as condition_variable::wait_until) until t or a
  // notification.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, TimePoint t) const = 0;
};
const WaitClock& RealWaitClock();

// One parked wait.
class RecalcWait {
 public:
  RecalcWait(std::string id, std::string path, std::string etag)
      : id_(std::move(id)), path_(std::move(path)), etag_(std::move(etag)) {}
  // 22 characters of URL-safe base64 (16 random bytes).
  const std::string& id() const { return id_; }
  const std::string& path() const { return path_; }
  const std::string& etag() const { return etag_; }
  // How many tabs were asked to recalculate.
  void ExpectTabs(int n);

 private:
  friend class RecalcWaitTable;
  const std::string id_, path_, etag_;
  std::mutex mu_;
  std::condition_variable wake_;
  int expect_ = 0, answered_ = 0;
  bool counted_ = false, saved_ = false, saved_by_hidden_ = false, refused_ = false, failed_ = false,
       closed_ = false;
};

// The waits of one site.
class RecalcWaitTable : public RecalcWaits {
 public:
  static constexpr size_t kMaxWaits = 256;
  // How long tabs that stay silent are waited for.
  static constexpr std::chrono::milliseconds kTabGrace{3000};

  explicit RecalcWaitTable(const WaitClock& clock = RealWaitClock()) : clock_(clock) {}

  // A new wait for path at etag; none when the table is full or no random
  // id could be drawn.
  std::shared_ptr<RecalcWait> Park(const std::string& path, std::string etag);
  // Waits until the wait settles (see the file comment), running the hidden
  // browser through runner (may be null) on url when no tab recalculates,
  // and drops it.
  RecalcOutcome Await(const base::Context& ctx, const std::shared_ptr<RecalcWait>& wait, int64_t total_ms,
                      RecalcRunner* runner, const std::string& url);
  // A tab's note: true when a waiting write of path with this id and exactly
  // this entity tag took it (status "busy" or "error").
  bool Note(const std::string& path, std::string_view id, std::string_view etag, std::string_view status);
  // Ends every wait, now and later ("no-browser").
  void Shutdown();

  // The save route's reports; etag is the save's If-Match (white space
  // around it ignored).
  bool Matching(const std::string& path, std::string_view etag) override;
  void SaveFinished(const std::string& path, std::string_view etag, bool success, bool hidden) override;

 private:
  RecalcOutcome RunHidden(const base::Context& ctx, const std::shared_ptr<RecalcWait>& wait, RecalcRunner& runner,
                          const std::string& url, WaitClock::TimePoint deadline);
  void Drop(const std::shared_ptr<RecalcWait>& wait);
  std::vector<std::shared_ptr<RecalcWait>> Collect(const std::string& path, std::string_view etag);

  const WaitClock& clock_;
  std::mutex mu_;
  bool closed_ = false;
  std::map<std::string, std::shared_ptr<RecalcWait>, std::less<>> by_id_;
};

}  // namespace fernwick::server
