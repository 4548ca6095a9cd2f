// Each installed app's activity log: one JSON line per thing worth showing
// the person later (a power granted or revoked, a command run, an AI ask,
// file operations counted per folder, clipboard reads per minute), in
// "activity.jsonl" in the app's folder (AppDir), oldest first, mode 0600.
// When a line would take that file past 2 MiB it is moved aside as
// "activity.1.jsonl" (replacing an older one) and a new log starts with the
// line, so the two files hold about 4 MiB at most.
//
// Writers from any thread are serialised by one lock for every app's log,
// held across the size check, the move and the append; each entry is one
// write of one whole line. Readers take no file lock: they go through a
// process-wide cache keyed by file path, size and modification time, so an
// unchanged log costs one stat; reading never fails (missing files,
// unreadable ones and lines that do not decode give fewer entries).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/stamp.h"
#include "lib/base/error.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::pageapps {

inline constexpr std::string_view kActivityFile = "activity.jsonl";
inline constexpr std::string_view kActivityOldFile = "activity.1.jsonl";
// A log is moved aside before it would pass this size.
inline constexpr int64_t kActivityLimit = 2097152;
// The arguments of a run keep their leading ones up to this many bytes.
inline constexpr size_t kArgvLimit = 2048;

// One entry; members that are empty, zero or false are left out of its line,
// except "at" and "kind" ("exit" is written whenever it is set).
struct Activity {
  // Made, copied, moved, ended and compared in activity.cc alone: inline,
  // the members' code took every unit that logs an entry.
  Activity();
  Activity(const Activity&);
  Activity(Activity&&) noexcept;
  Activity& operator=(const Activity&);
  Activity& operator=(Activity&&) noexcept;
  ~Activity();
  // An entry of this kind about this power, the rest unset.
  static Activity Of(std::string kind, std::string power = "");

  Stamp at;  // written at the local offset; unset: the time of Log
  std::string kind;
  std::string power, code, tier;
  bool typed = false, follow = false;
  std::string run, phase;
  std::vector<std::string> argv;
  std::string dir;
  int64_t pid = 0;
  std::optional<int64_t> exit;
  std::string end;
  int64_t ms = 0;
  std::string root;
  int64_t files = 0, reads = 0, writes = 0, trashed = 0;
  std::string engine, model;
  int64_t in = 0, out = 0;
  bool operator==(const Activity&) const;
};

base::Status FromJson(const json::Value& v, Activity* a, const json::DecodeOptions& o);
json::Value ToJson(const Activity& a);

// Appends the entry to the log of app id under the configuration folder
// base. An id that is no install id: "pageapps: bad app id for the activity
// log", nothing written. Every other failure (folder, move, open, mode,
// write) is given back.
base::Status Log(const std::string& base, const std::string& id, Activity a);
// Appends the entries, in their order, as Log does one: one look at the
// file and one write for them all (a service called many times a second
// costs a write per batch, not per call). The log is moved aside first
// when they would take it past its limit.
base::Status LogAll(const std::string& base, const std::string& id, std::vector<Activity> entries);
// At most n entries of both files, newest first (among equal times the
// current file's first); only each file's last n entries are looked at.
// Nothing for a bad id or n <= 0.
std::vector<Activity> RecentActivity(const std::string& base, const std::string& id, int n);
// Both of the above from one look at the files: the n most recent entries
// and the clipboard reads.
struct ActivitySummary {
  std::vector<Activity> recent;
  int64_t clipboard_reads = 0;
};
ActivitySummary SummarizeActivity(const std::string& base, const std::string& id, int n);
// Both files as decoded, for readers that keep what they made of them: the
// same logs come back while neither file changed, and the entries stay
// valid while the view is held. Recent(n) is what SummarizeActivity gives,
// by reference.
struct DecodedLog;
struct ActivityView {
  std::array<std::shared_ptr<const DecodedLog>, 2> logs;  // current, previous; null when missing
  int64_t clipboard_reads = 0;
  std::vector<const Activity*> Recent(int n) const;
};
ActivityView ViewActivity(const std::string& base, const std::string& id);
// Removes both files (a missing one is no error; another failure stops at
// once, leaving the second file).
base::Status ClearActivity(const std::string& base, const std::string& id);
// The sum of "reads" over the "clipboard-read" entries of both files; 0 for
// a bad id.
int64_t ClipboardReads(const std::string& base, const std::string& id);

}  // namespace fernwick::pageapps
