// The read-access prompt broker of a site: asks the person before a page may
// read a folder it cannot read yet, and owns the site's one prompt slot.
//
// The asset route hands a request for a file outside every read root to
// Await, which parks it. Parked requests are gathered into a batch: the
// batch timer fires 250 ms after the last request (never later than 750 ms
// after the window opened, plus that debounce). A batch is the first parked
// request and every parked request inside the same folder; the question
// names that folder (the folder of the requested file, never a parent a page
// could steer by asking for files in sibling folders). "allow-once" grants
// the folder for this run only, "trust-folder" grants it (kept) and trusts
// it through the hook, anything else refuses it for the site's life. A
// question that could not be asked (for example no display or no dialog
// program) refuses the batch but is not remembered as the person's answer;
// the dialog advice is logged so the person learns how to get questions.
//
// At most 64 requests park at once; a parked request gives up after 130
// seconds on the broker's clock or when its request ends. RunPrompt runs
// other prompts of the site (open and trust requests) in the same slot, one
// at a time. After Shutdown everything answers false.
//
// Lock order: the broker's mutex before the registry's lock. The mutex is
// never held while the person is asked, a request waits or answers are sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/log/logger.h"
#include "core/system/platform/dialogs.h"
#include "core/pages/site/clock_source.h"
#include "core/pages/site/hooks.h"
#include "core/pages/session/manager.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::server::read_access {

// The question's kind, detail and answer codes.
inline constexpr std::string_view kAskFolderRead = "folderRead";
inline constexpr std::string_view kDetailMainFolder = "main-folder";
inline constexpr std::string_view kAnswerDeny = "deny";
inline constexpr std::string_view kAnswerAllowOnce = "allow-once";
inline constexpr std::string_view kAnswerTrustFolder = "trust-folder";

// Timing and limits of the broker.
inline constexpr Duration kBrokerDebounce = std::chrono::milliseconds(250);
inline constexpr Duration kBrokerMaxBatch = std::chrono::milliseconds(750);
inline constexpr Duration kParkTimeout = std::chrono::seconds(130);
inline constexpr size_t kMaxParked = 64;

// Asks the person one question; an error means nobody was asked or answered.
using ConfirmFn = std::function<base::Result<Reply>(const base::Context&, const Ask&)>;

class Broker : public std::enable_shared_from_this<Broker> {
 public:
  // The broker of a site over its registry; confirm asks the person (the
  // native dialog unless the hooks give Confirm); clock must outlive it.
  static std::shared_ptr<Broker> New(std::shared_ptr<session::Manager> sessions, logging::Logger* log,
                                     ConfirmFn confirm, const ClockSource& clock,
                                     Duration debounce = kBrokerDebounce, Duration max_batch = kBrokerMaxBatch);
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Takes Confirm (when set), TrustFolder, MayTrustFolder and MainFolder.
  void SetHooks(const Hooks& hooks);
  // The site's display name, shown as the asking page.
  void SetLabel(std::string label);
  // The sentence logged when a question cannot be shown ("" logs nothing more).
  void SetDialogAdvice(std::string advice);
  // Replaces the clock (must outlive the broker); call before the first request.
  void SetClock(const ClockSource& clock);

  // Whether the file at path (absolute) may be read now; may park the
  // request until the person answered, it timed out or ctx ended.
  bool Await(const base::Context& ctx, const std::string& path);
  // Runs show in the site's prompt slot once the slot is free; false (and
  // show not run) when the broker is shut down.
  bool RunPrompt(const std::function<void()>& show);
  // Closes the broker: parked requests get false, the timer stops. A
  // question on screen runs to its end.
  void Shutdown();

  // How many requests are parked now (for tests and diagnostics).
  size_t Parked() const;
  // How many RunPrompt callers wait for the slot now.
  int QueuedPrompts() const;

 private:
  struct Waiter;
  using WaiterPtr = std::shared_ptr<Waiter>;

  Broker(std::shared_ptr<session::Manager> sessions, logging::Logger* log, ConfirmFn confirm,
         const ClockSource& clock, Duration debounce, Duration max_batch);

  // REQUIRES: mu_ held. Starts or moves the batch timer.
  void ArmLocked();
  // REQUIRES: mu_ held. Opens a new window when requests still wait.
  void RearmLocked();
  // REQUIRES: mu_ held. Whether path lies in a refused folder.
  bool SuppressedLocked(std::string_view path) const;
  // The batch timer's run; seq names the timer that fired.
  void Flush(uint64_t seq);
  // Asks about folder for batch and installs the answer.
  void Decide(const std::vector<WaiterPtr>& batch, const std::string& folder);
  // Whether a grant of asked now covers path.
  bool AuthorizedNow(const std::string& path, bool resolved_link) const;
  template <typename... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) const {
    if (log_) log_->Printf(format, std::forward<Args>(args)...);
  }

  mutable std::mutex mu_;
  const std::shared_ptr<session::Manager> sessions_;
  logging::Logger* const log_;
  ConfirmFn confirm_;
  std::function<base::Status(const std::string&)> trust_;
  std::function<bool(const std::string&)> may_trust_;
  std::function<bool(const std::string&)> main_folder_;
  const std::string home_;
  std::string label_;
  std::string dialog_advice_;
  const Duration debounce_;
  const Duration max_batch_;
  const ClockSource* clock_;
  std::deque<WaiterPtr> waiters_;
  int queued_prompts_ = 0;
  std::vector<std::string> suppressed_;
  std::shared_ptr<ClockTimer> timer_;
  uint64_t timer_seq_ = 0;
  std::chrono::system_clock::time_point batch_at_;
  bool prompting_ = false;
  bool closed_ = false;
  std::condition_variable prompt_done_;
};

// Title and message of the read-access dialog for a question.
struct ReadDialog {
  std::string title;
  std::string message;
};
// The dialog's title ("Fernwick") and message for a question.
ReadDialog ReadDialogText(const Ask& ask);

// The dialogs that NativeReadConfirm shows, as functions so that the
// mapping of buttons to answers can be tested without a desktop.
struct ReadDialogs {
  // The caution dialog with deny, allow and always buttons.
  std::function<base::Result<platform::ConfirmChoice>(const std::string& title, const std::string& message,
                                                      const platform::ConfirmLabels& labels)>
      three;
  // The caution dialog with an allow button and "Deny"; true for allow.
  std::function<base::Result<bool>(const std::string& title, const std::string& message, const std::string& allow)>
      two;
};
// Asks through dialogs: the three-button dialog when "trust-folder" is
// offered, else the two-button one. A dialog error is answered as the error.
base::Result<Reply> ReadConfirmWith(const ReadDialogs& dialogs, const Ask& ask);
// The site's default confirmation: core/system/platform's caution dialogs (fails
// with code "no_desktop" when no dialog can be shown). Defined in
// native_read_confirm.cc, which needs fw_platform.
base::Result<Reply> NativeReadConfirm(const base::Context& ctx, const Ask& ask);

}  // namespace fernwick::server::read_access
