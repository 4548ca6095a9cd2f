// The sync history store: what sync did to the files of each synced folder.
//
// File form: DIR/<folder id>.jsonl, one compact JSON object per line, oldest
// first, each ended by a line feed, keys in the order
//   {"id","at","kind","path","detail"}
// with "<", ">" and "&" escaped as \u003c, \u003e and \u0026. Folder ids are
// exactly 16 lower-case hexadecimal digits; anything else is refused with
// "synchistory: not a folder id: \"<id>\"". Readers skip lines that do not
// decode or carry no id; a line longer than 1 MiB fails the read.
//
// A folder's entries are read once and cached for the store's life with the
// file's text, so that an append only adds its lines to the text before it
// rewrites the whole file through a private temporary file renamed over it
// (not synced): a crash leaves the old file or the new one, and temporaries
// a crash left are removed when the store is made.
//
// One mutex serialises every folder: Append holds it across the write; Page
// and Today only while they take the entries.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::synchistory {

// Entries kept per folder.
inline constexpr size_t kKeep = 5000;

struct Entry {
  std::string id;      // unique within the folder
  std::string at;      // RFC 3339
  std::string kind;    // "downloaded", "uploaded", "renamed", "removed", "conflict", "settled"
  std::string path;    // inside the synced folder
  std::string detail;  // the service's action word, or the person's choice
  bool operator==(const Entry& o) const {
    return id == o.id && at == o.at && kind == o.kind && path == o.path && detail == o.detail;
  }
};

// One page of a folder's history: newest first, and the cursor of the next,
// older page ("" when nothing older is left).
struct Page {
  std::vector<Entry> entries;
  std::string next;
};

// The entry as its file line, without the line feed.
std::string EntryLine(const Entry& e);
// A page as the history routes answer it: {"entries":[...],"next":id|null}.
std::string PageJSON(const Page& p);
// Ok for a folder id, else the "not a folder id" error.
base::Status CheckFolderID(const std::string& id);

class Store {
 public:
  // The store over dir (made on the first write); keep entries per folder.
  // Temporaries left in dir by an earlier run are removed.
  explicit Store(std::string dir, size_t keep = kKeep);

  // Adds the entries whose ids are new to the folder (in order, each id
  // once), drops the oldest beyond the limit and rewrites the file: how many
  // were added (0: nothing written).
  base::Result<size_t> Append(const std::string& folder_id, const std::vector<Entry>& entries);
  // Up to limit entries (at least 1) newest first, ending just before the
  // last entry whose id is cursor (at the newest without one); a cursor no
  // entry has gives an empty page.
  base::Result<Page> PageOf(const std::string& folder_id, const std::string& cursor, int limit);
  // The entries "uploaded" and "downloaded" whose time falls on now's
  // calendar date in the zone offset_seconds east of UTC; (0, 0) on any error.
  std::pair<int64_t, int64_t> Today(const std::string& folder_id, std::chrono::system_clock::time_point now,
                                    int offset_seconds);

  // A count that moves whenever what Today answers may have changed (an
  // append added entries, or a folder was read in): callers that keep
  // Today's answers keep them while it stays.
  uint64_t Revision();

  const std::string& dir() const { return dir_; }

 private:
  // A folder's entries in file order, the file's text and the count of each
  // id, kept in step.
  struct Folder {
    std::deque<Entry> entries;
    std::string text;
    std::unordered_map<std::string, int> ids;
    // Today's counts as last counted (for the day and zone they were for),
    // until the entries change: the facts ask at every snapshot.
    struct Counted {
      int64_t day = 0;
      int offset = 0;
      int64_t up = 0, down = 0;
    };
    std::optional<Counted> today;
  };
  // The folder's entries, read from its file on first use. REQUIRES: mu_.
  base::Result<Folder*> FolderLocked(const std::string& folder_id);
  base::Status WriteLocked(const std::string& folder_id, std::string_view text);

  const std::string dir_;
  const size_t keep_;
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Folder>> cache_;
  uint64_t revision_ = 0;
};

}  // namespace fernwick::synchistory
