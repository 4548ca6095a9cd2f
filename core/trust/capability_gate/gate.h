// The page capability gate: whether a page may use a local capability of the
// core (run commands, call a background service, reach an agent session).
//
// Each caller describes the capability by a Need: which refusals apply and,
// optionally, its own wording for each. The gate checks, in this order,
// whether the page is an installed app, whether its folder is shared with
// people who can change its files, whether the person owns the document,
// whether its folder holds downloaded HTML files the person has not
// confirmed as theirs (asking about at most three, one folder at a time),
// and whether the page loads outside scripts that cannot be pinned. It
// answers with a machine code (empty when allowed) and a sentence for
// people. It keeps no records on disk: folder scans are cached for a few
// seconds (ScanKeep) and a folder whose question the person refused stays
// refused without asking for a quiet period (QuietFor).
//
// One mutex guards the caches; the host is never called under it. Claim
// conversations of one folder run strictly one after another; a check that
// waits for its turn gives up with "dismissed" when its caller goes away.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/page_call/ref.h"
#include "core/trust/capability_gate/host.h"
#include "lib/base/clock.h"

namespace fernwick::pagegate {

inline constexpr std::string_view kInvalid = "invalid";
inline constexpr std::string_view kSharedFolder = "shared_folder";
inline constexpr std::string_view kIOError = "io_error";
inline constexpr std::string_view kCallerUntrusted = "caller_untrusted";
inline constexpr std::string_view kDismissed = "dismissed";
inline constexpr std::string_view kFolderDownloads = "folder_downloads";
inline constexpr std::string_view kUnpinnedScript = "unpinned_script";

// What one capability requires. Texts left empty take the defaults; the
// many-files (%d), app, cannot-ask, question and unpinned (%s) texts are
// formatted with their one value, the caller's own as much as the default.
struct Need {
  std::string capability;
  bool refuse_apps = false;
  bool refuse_shared = false;
  bool need_trusted = false;
  bool folder_rule = false;       // only when the call names a folder root
  bool ask_folder_claim = false;  // ask to confirm files instead of refusing at once
  bool pinned = false;
  bool fetch_pinned = false;
  std::string folder_why_text;
  std::string folder_many_text;
  std::string folder_too_big_text;
  std::string folder_refused_text;
  std::string folder_cannot_ask_text;
  std::string folder_app_text;
  std::string shared_folder_text;
  std::string installed_app_text;
  std::string unpinned_text;
};

// A code (empty: allowed) and its sentence (empty when allowed).
struct Answer {
  std::string code;
  std::string text;
  bool operator==(const Answer&) const = default;
};

// What a check found, whatever its answer.
struct Result {
  std::string path;        // the page's canonical path
  pageapps::Owner owner;   // only with need_trusted
  std::string mark;        // only with need_trusted
};

struct Decision {
  Result result;
  Answer answer;
};

class Gate {
 public:
  // clock null: the system clock; durations of zero or less: 60 s quiet,
  // 10 s scans.
  explicit Gate(Host& host, base::Clock* clock = nullptr, std::chrono::nanoseconds quiet_for = {},
                std::chrono::nanoseconds scan_keep = {});
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // The whole decision.
  Decision Check(const base::Context& ctx, const pagecall::Ref& ref, const Need& need);
  // The downloaded-files rule alone.
  Answer FolderGate(const base::Context& ctx, const std::string& page, const std::string& folder, const Need& need);
  // The pinned-scripts rule alone.
  Answer CheckPinned(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page, bool fetch,
                     const std::string& unpinned_text);
  // Ends every quiet period.
  void ClearQuiet();
  // Forgets the cached scan of one folder (an empty path is ignored) or of all.
  void InvalidateFolder(const std::string& folder);
  void InvalidateFolders();

 private:
  struct Scan {
    Downloads downloads;
    std::chrono::steady_clock::time_point at;
  };
  struct Slot;

  std::chrono::steady_clock::time_point Now() const;
  // FolderGate and CheckPinned for a page path resolved already (and, for
  // FolderGateAt, the folder's canonical path, not empty).
  Answer FolderGateAt(const base::Context& ctx, const std::string& page, const std::string& folder,
                      const Need& need);
  Answer CheckPinnedAt(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page, bool fetch,
                       const std::string& unpinned_text);
  Downloads DownloadedPagesCached(const std::string& folder);
  // The folder rule; sets *quiet when a quiet period must start.
  Answer FolderRule(const base::Context& ctx, const std::string& page, const std::string& folder, const Need& need,
                    bool* quiet);

  Host& host_;
  base::Clock* clock_;
  std::chrono::nanoseconds quiet_for_;
  std::chrono::nanoseconds scan_keep_;

  std::mutex mu_;
  uint64_t gen_ = 0;
  std::map<std::string, std::shared_ptr<Slot>> asking_;
  std::map<std::string, std::chrono::steady_clock::time_point> quiet_;
  std::map<std::string, Scan> folders_;
};

}  // namespace fernwick::pagegate
