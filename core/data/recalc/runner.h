// Runner: hidden recalculation of pages in one headless browser.
//
// A data write changes a page's inputs in its markup; the values the page's
// own script computes from them stay old until a browser runs the page and
// saves it. Recalculate opens the page's loopback address (in edit mode) in
// the hidden browser, waits for the page runtime ("window.wisp.ready"),
// makes it save through the ordinary save route and says how that went.
//
// One Runner serves the whole program: runs are serialised by one slot. The
// browser starts with the first run, stays (reset to "about:blank") for
// the next, and is killed, with its temporary "fernwick-recalc-" profile
// removed, 60 s after the last run, when a run fails at the protocol level,
// or at Close. While a run holds the slot the page may reach only its own
// site, and there only its documents and assets, "/_/wispjs/", "/_/meta/"
// and "/_/save/"; every request carries the runner's secret in
// "Wisp-Recalc-Secret". Dialogs are dismissed, pop-ups closed, downloads
// denied; each is counted.
//
// Errors of Recalculate and Warm carry one of the codes below.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::logging {
class Logger;
}

namespace fernwick::recalc {

// No browser is found or none could start, the runner is closed, or the
// page cannot be recalculated in a browser: "recalc: no browser available".
inline constexpr std::string_view kNoBrowser = "no-browser";
// The context ended before the slot was free or while the page loaded or
// ran: "recalc: recalculate timeout".
inline constexpr std::string_view kTimeout = "timeout";
// The address is unusable, or the page or the browser failed during the
// run: "recalc: page error".
inline constexpr std::string_view kPageError = "page-error";
// The page ran but its save was refused as a conflict, or the page that
// loaded was not the expected version: "recalc: save refused".
inline constexpr std::string_view kSaveRefused = "save-refused";

struct Stats {
  int64_t Dialogs = 0, Popups = 0, Downloads = 0, Blocked = 0;
};

// Whether the hidden page may fetch url while allowed_host ("host:port")
// is being recalculated, and whether a refusal goes uncounted (live sync).
struct OriginVerdict {
  bool allowed = false;
  bool quiet = false;
};
OriginVerdict OriginAllowed(std::string_view url, std::string_view allowed_host);

// The evaluation script's time budget for a context (milliseconds).
int64_t ScriptBudgetMs(const base::Context& ctx);

class Runner : public std::enable_shared_from_this<Runner> {
 public:
  using Option = std::function<void(Runner&)>;
  // The core log's lines (none: nothing is logged).
  static Option WithLogger(logging::Logger* log);
  // Where the browser is found (FindBrowser unless set).
  static Option WithBrowserFinder(std::function<std::string()> find);
  // How long an unused browser stays (60 s unless set).
  static Option WithIdleTimeout(std::chrono::milliseconds d);

  static std::shared_ptr<Runner> New(const std::vector<Option>& options = {});
  // Close.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The secret the hidden browser sends (32 lower-case hex digits).
  const std::string& HeaderSecret() const { return secret_; }
  // Recalculates the page at url (http, on its loopback site), which must
  // carry the entity tag etag ("" accepts any).
  base::Status Recalculate(const base::Context& ctx, const std::string& url, const std::string& etag);
  // Starts the browser in advance when none runs.
  base::Status Warm(const base::Context& ctx);
  Stats GetStats() const;
  // The process id of the browser started last (0: none yet).
  int64_t LastPID() const { return last_pid_.load(); }
  // Ends the browser and refuses every later run. Again: nothing.
  void Close();

  struct Session;

 private:
  Runner();
  bool Acquire(const base::Context& ctx);
  bool TryAcquire();
  void Release();
  base::Result<std::shared_ptr<Session>> AcquireSession(const base::Context& ctx);
  base::Result<std::shared_ptr<Session>> LaunchSession(const base::Context& ctx, const std::string& exe);
  void DropSession(const std::shared_ptr<Session>& s);
  void ArmIdleTimer(const std::shared_ptr<Session>& s);
  void IdleLoop();
  void HandleEvent(Session& s, const struct CdpMsg& m);
  void SetAllowedHost(std::string host);
  std::string AllowedHost() const;
  bool IsClosed() const;
  base::Status Run(const base::Context& ctx, const std::shared_ptr<Session>& s, const std::string& url,
                   const std::string& etag);
  // Waits (within ctx) for the page the last run left to reach about:blank;
  // false when it does not, and the session is of no further use.
  bool Blanked(const base::Context& ctx, Session& s);
  void Log(const std::string& line) const;

  std::function<std::string()> find_browser_;
  std::chrono::milliseconds idle_timeout_{60000};
  logging::Logger* log_ = nullptr;
  std::string secret_;

  // The one slot.
  std::mutex slot_mu_;
  std::condition_variable slot_cv_;
  bool busy_ = false;

  // mu_ guards sess_, idle_at_, closed_; never held across a protocol call
  // or a process start.
  mutable std::mutex mu_;
  std::condition_variable idle_cv_;
  std::shared_ptr<Session> sess_;
  std::optional<std::chrono::steady_clock::time_point> idle_at_;
  bool closed_ = false;
  std::thread idle_thread_;

  std::once_flag sweep_once_;
  std::atomic<int64_t> last_pid_{0};
  mutable std::shared_mutex origin_mu_;
  std::string allowed_host_;
  std::atomic<int64_t> dialogs_{0}, popups_{0}, downloads_{0}, blocked_{0};
};

}  // namespace fernwick::recalc
