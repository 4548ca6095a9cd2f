// Calls of pages in browser tabs to background services: the one service
// behind the service-call and service-events routes of single files and
// served folders. A page describes a service, starts a call ("invoke"),
// cancels it and reads its result; each call runs as a task of its own,
// apart from the request that started it, and tells the page's open
// streams its progress and result. Before a call reaches the service the
// page must be allowed as its caller: by a standing answer of the service
// grants store for its file or folder, or by the person's answer to the
// "serviceCaller" question (caller_auth.cc).
//
// One mutex (mu_) guards the calls, subscribers, ask slots, quiet times,
// rate windows and closing; it is never held across a question, a gate
// check or a service call. Finished calls stay readable for five minutes
// and are dropped by the next page request after that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/apps/headless/service.h"
#include "core/apps/service_grants/store.h"
#include "core/apps/store/activity.h"
#include "core/shared/page_call/event_lines.h"
#include "core/shared/page_call/ref.h"
#include "core/trust/capability_gate/gate.h"
#include "core/trust/questions/ask.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::svchost {

inline constexpr size_t kMaxRunningPageCalls = 4;
inline constexpr size_t kPageCallsPerMinute = 60;
inline constexpr size_t kServiceEventQueue = 256;
inline constexpr size_t kMaxPageCallArgs = 4194304;
inline constexpr std::chrono::seconds kKeepFinishedCalls{300};
inline constexpr std::chrono::seconds kLongestPageCall{900};
inline constexpr std::chrono::seconds kServiceEventPing{15};
inline constexpr std::chrono::seconds kCallerQuiet{60};
inline constexpr std::chrono::seconds kCloseWait{2};

inline constexpr std::string_view kNeverCallerText =
    "This page may never call this service. Remove the answer in Settings \u203a Apps to ask again.";
inline constexpr std::string_view kFullAccessServiceText =
    "This service has full access to run commands and change files on this computer.";

// A refusal for the page: its code and sentence (empty: the code's shared
// text, none when the code has none).
struct PageRefusal {
  std::string code, message;
};

// The service a page named, found installed and runnable.
struct PageTarget {
  std::string service_id;  // install id of the service's app
  std::string app_name;
  svcrun::Spec spec;
  std::string summary;
};

// The caller origins of a page: "file:" and its path first, then "folder:"
// and the folder it may be granted through, when it has one; recursive:
// an answer for that folder covers its subfolders too.
struct CallerOrigins {
  std::vector<std::string> origins, labels;
  bool recursive = false;
  bool HasFolder() const { return origins.size() > 1; }
};

// The folder a page may be granted through ("" when none), and whether it
// covers subfolders.
struct FolderOrigin {
  std::string folder;
  bool recursive = false;
};

// What the service needs of the core.
struct PageServiceDeps {
  // The grants store (null while HTML file apps do not run).
  std::function<svcgrants::Store*()> grants;
  // The page gate (null: no gate checks).
  pagegate::Gate* gate = nullptr;
  // The one form of paths used for every comparison.
  std::function<std::string(const std::string& path)> canonical;
  // The installed service of that name, or the refusal of the page's call.
  std::function<std::expected<PageTarget, PageRefusal>(const std::string& name)> service_for;
  // One op of the service; the value (raw JSON, may be empty) or an error
  // (a service error carries its code). A limit of zero: the op's own.
  std::function<base::Result<std::string>(const base::Context&, const PageTarget&, const std::string& op,
                                          std::string args, const svcrun::CallerInfo&, svcrun::Duration limit,
                                          std::function<void(std::string_view)> on_progress)>
      call;
  // The folder origin of the page at its canonical path.
  std::function<FolderOrigin(const pagecall::Ref& ref, const std::string& page)> folder_origin;
  // Whether the page is served on a trusted folder's shared address (a
  // single file; a served folder's pages are served on its own).
  std::function<bool(const pagecall::Ref& ref, const std::string& page)> shared_trusted_address;
  // Whether an app with that install id is still installed.
  std::function<bool(const std::string& id)> installed;
  // Asks the person and closes the question.
  std::function<base::Result<confirm::Reply>(const base::Context&, const confirm::Ask&)> ask;
  std::function<void(const std::string& id)> close_question;
  // The shell's facts changed.
  std::function<void()> changed;
  std::function<void(const std::string& line)> log;
  // Appends an entry to an installed app's activity log.
  std::function<void(const std::string& id, pageapps::Activity entry)> log_app;
  // Queues the line of a call for the service's activity log, written off
  // the call's thread (unset: log_app writes it on the call's own).
  std::function<void(const std::string& id, pageapps::Activity entry)> log_call;
  // The full-access warning as the running system words it.
  std::string full_access_warning = std::string(kFullAccessServiceText);
  // The clock of quiet times, rate windows and finished calls (unset:
  // steady clock).
  std::function<std::chrono::steady_clock::time_point()> now;
};

class PageServices {
 public:
  explicit PageServices(PageServiceDeps deps);
  ~PageServices();
  PageServices(const PageServices&) = delete;
  PageServices& operator=(const PageServices&) = delete;

  // One request of the service-call route: (status, reply body). A failure
  // inside is logged "Service call: <failure>" and answered 500 "io_error".
  std::pair<int, std::string> Call(const base::Context& ctx, const pagecall::Ref& ref, std::string_view body);
  // The event stream of the page until the request ends, the page falls
  // behind, or the service closed and the stream sent what it held.
  void Events(const base::Context& ctx, const pagecall::Ref& ref,
              const std::function<bool(std::string_view line)>& send);
  // Shutdown: running calls are cancelled, later invokes answer
  // "host_stopped"; streams end once every call ended or after 2 s. Once.
  void Close();
  // Whether a call of exactly that canonical page has not ended.
  bool HasActiveCallsFor(const std::string& page);
  // Cancels the running page calls a stored answer covered.
  void CancelCallsForGrant(const std::string& service_id, const std::string& origin, bool recursive);

  // The caller origins of a page at its canonical path.
  CallerOrigins OriginsForPage(const pagecall::Ref& ref, const std::string& page);

 private:
  struct TabCall;
  struct Frame;
  // Allowed, refused, or no answer kept.
  struct Standing {
    bool allowed = false;
    std::optional<PageRefusal> refusal;
  };

  std::chrono::steady_clock::time_point Now() const;
  svcgrants::Store* Grants() const;
  std::pair<int, std::string> Dispatch(const base::Context& ctx, const pagecall::Ref& ref, std::string_view body);
  std::string Describe(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page,
                       const std::string& name);
  std::string Invoke(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page, const Frame& f);
  void Run(std::shared_ptr<TabCall> call, std::string args, PageTarget target, svcrun::Duration limit);
  void Publish(const std::string& page, const std::string& line);
  std::string CancelCall(const std::string& page, const std::string& id);
  std::string Result(const std::string& page, const std::string& id);
  // REQUIRES: mu_ held.
  bool AllowRateLocked(const std::string& service_id, const std::string& page);
  void DismissFinished(std::chrono::steady_clock::time_point now);
  void ReapTasks();

  // The caller authorisation (caller_auth.cc).
  Standing StandingAnswer(const std::string& service_id, const std::string& page, const std::string& mark);
  std::optional<PageRefusal> AuthorizeCaller(const base::Context& ctx, const pagecall::Ref& ref,
                                             const std::string& page, const CallerOrigins& origins,
                                             const PageTarget& target, const std::string& mark);
  std::shared_ptr<base::Chan<int>> AskSem(const std::string& key);

  PageServiceDeps deps_;

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<TabCall>> calls_;
  pagecall::EventTabs tabs_{kServiceEventQueue};
  std::map<std::string, std::shared_ptr<base::Chan<int>>> asking_;
  std::map<std::string, std::chrono::steady_clock::time_point> quiet_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> rates_;
  bool closing_ = false;
  size_t live_ = 0;
  std::condition_variable live_cv_;
  base::Context done_ = base::WithCancel(base::Background());

  std::mutex tasks_mu_;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> tasks_;
};

// The answers of page calls: {"ok":true,"value":<raw>} (null when raw is
// empty) and {"ok":false,"code":…,"message":…}, the message defaulting to
// the code's shared text and left out when there is none.
std::string PageOK(std::string_view raw);
std::string PageFail(std::string_view code, std::string_view message = {});

}  // namespace fernwick::svchost
