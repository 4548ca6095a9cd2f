// Warmer: fetches ahead of need the remote files that the person's own
// pages name in their markup (style sheets, scripts, icons, images, media),
// into the shared index with via "warm", so that a page never opened while
// the network was there still finds them. A pass reads every HTML file of
// the folders and the named files whose size or modification time changed
// since the last pass; passes run at start and then 5 minutes after the end
// of the one before. A file whose warming fails is taken again in the next
// three passes, then only once it changes or the warmer is reset. A pass
// walks its folders and reads their pages on a thread of its own, a bounded
// number of pages ahead of their warming, which keeps the order of the walk.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/program/offline_copies/fetcher.h"
#include "core/program/offline_copies/static_refs.h"
#include "lib/base/clock.h"
#include "lib/base/context.h"
#include "lib/base/stream_file.h"

namespace fernwick::mirror {

inline constexpr int64_t kWarmReadLimit = 10485760;
inline constexpr std::chrono::seconds kWarmEvery{300};

struct FileStamp {
  int64_t size = 0;
  int64_t mtime = 0;  // Unix nanoseconds
  bool operator==(const FileStamp&) const = default;
};

class Warmer {
 public:
  Fetcher* Fetch = nullptr;                              // required
  std::function<std::vector<std::string>()> Folders;     // required
  std::function<std::vector<std::string>()> Files;       // the named files; may be absent
  std::function<bool()> Off;                             // absent: never off
  Hints hints;                                           // sent with every warming fetch
  std::function<bool(const std::string& path)> Skip;     // absent: nothing skipped
  const base::Clock* clock = nullptr;                    // null: the system clock
  // Waits d or until ctx ends; true when it ended. Absent: ctx.WaitFor(d).
  std::function<bool(const base::Context& ctx, std::chrono::seconds d)> Sleep;
  // Walk limits per folder (tests lower them).
  int64_t max_entries = 200000;
  int64_t max_html = 50000;

  // Runs passes until ctx ends: one at once, then every kWarmEvery after
  // the end of the one before.
  void Run(const base::Context& ctx);
  // One pass.
  void Pass(const base::Context& ctx);
  // Forgets every stamp and retry count: the next pass is a first pass.
  void Reset();

  // True when the file is done, false when it should be tried again.
  bool WarmFile(const base::Context& ctx, const std::string& path, bool again, bool named);

 private:
  // What one pass carries from file to file.
  struct PassState {
    std::unordered_map<std::string, FileStamp> old;    // the stamps of the pass before
    std::unordered_map<std::string, FileStamp> fresh;  // this pass's stamps
    bool again = false;  // the pass before took any file
    bool ended = false;  // the context ended or copies went off: nothing more is warmed
    std::vector<std::string> forget;  // files to be taken again by the next pass
    ReferenceMemo memo;               // the reference values met on the pass's pages
  };
  // A file to warm, new or changed since the pass before: opened, or read.
  struct Page {
    std::string path;
    FileStamp stamp;
    base::HeldFile file;  // a regular file within the read limit, still to be read
    bool read = false;    // ... and then read into bytes
    std::string bytes;
    // Reads the file when it is still to be read.
    void Read();
  };

  bool IsOff() const { return Off && Off(); }
  void TakeNamed(const base::Context& ctx, PassState& ps, const std::string& path);
  void WarmFolders(const base::Context& ctx, PassState& ps, const std::vector<std::string>& folders);
  // Walks one folder, stamping its files; a new or changed one is read and
  // handed to emit (false: take no more), except once closed is set.
  void WalkFolder(const base::Context& ctx, PassState& ps, const std::string& root,
                  const std::function<bool(Page&&)>& emit, bool& closed);
  // Warms one page, unless the pass ends here (false, and the file keeps no
  // stamp).
  bool Consume(const base::Context& ctx, PassState& ps, Page& page, bool named);
  // The end of one file's warming: its retry count, and its stamp dropped
  // while it is to be tried again.
  void Done(PassState& ps, const std::string& path, bool done);
  // True when the file read into bytes is done; memo may be null.
  bool WarmBytes(const base::Context& ctx, std::string_view bytes, bool again, bool named, ReferenceMemo* memo);
  // False when the warming failed (network, time limit, refused address).
  bool WarmOne(const base::Context& ctx, const std::string& url);

  std::mutex mu_;
  std::optional<std::unordered_map<std::string, FileStamp>> seen_;
  std::unordered_map<std::string, int> retries_;
  uint64_t resets_ = 0;  // Reset calls so far, so that a pass under way keeps none of its stamps
};

}  // namespace fernwick::mirror
