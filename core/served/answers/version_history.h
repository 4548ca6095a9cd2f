// The history of one page of a served folder as pages and the host list it:
// the version files of .corvanta/versions/SITE and the recovered copies of
// .corvanta/recovered/SITE (SITE: the page path without its extension),
// newest first.
//
// Only regular files named as page versions ("...-mmm[zone][-NNN].html",
// any letter case) count, examined without following a final symbolic link:
// a link named like a version is never listed, so it cannot show a file from
// elsewhere. A history folder whose chain from the served folder holds a
// link or leaves the folder lists nothing. A recovered copy is listed (and
// addressed) as "recovered-" + its file name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::servedfront {

inline constexpr std::string_view kRecoveredPrefix = "recovered-";

// One listed version.
struct VersionHistoryEntry {
  std::string Name;  // the listing name
  std::string Time;  // Order as UTC text with milliseconds
  int64_t Order = 0;  // the name's instant, else the file's modification time (Unix ms)
  int Seq = 0;        // the collision suffix, 0 when none
  int64_t Size = 0;
  bool Recovered = false;
  bool Pinned = false;
};

// One row of the host's history of a document.
struct VersionRow {
  std::string ID;  // the listing name
  int64_t CreatedAtMs = 0;
  int64_t Size = 0;
  std::string Kind;  // "saved" or "recovered"
  bool Pinned = false;
  bool Restorable = false;  // the document's file exists now
};

// The history folders of doc in the served folder base.
std::string VersionsDirFor(const std::string& base, std::string_view doc);
std::string RecoveredDirFor(const std::string& base, std::string_view doc);
// "2025-03-04T14:02:09.123Z" for an instant in Unix ms.
std::string IsoTimestamp(int64_t ms);
// The versions of one history folder, newest first; empty when the folder is
// missing or unreadable. Recovered copies are never pinned.
std::vector<VersionHistoryEntry> ListVersionEntries(const std::string& folder, bool recovered);
// The versions of one history folder of doc (newest first) when its chain
// from base holds, else none.
std::vector<VersionHistoryEntry> ListChecked(const std::string& base, const std::string& folder, bool recovered);
// Both folders of doc joined, newest first, equal times by the higher
// suffix first; empty when a folder's chain is refused.
std::vector<VersionHistoryEntry> DocumentHistory(const std::string& base, std::string_view doc);
// DocumentHistory of doc, kept in memory with the host's rows (see
// HistoryRows) while both history folders keep their identity and times:
// a kept listing is answered without listing either folder.
std::shared_ptr<const std::vector<VersionHistoryEntry>> KeptDocumentHistory(const std::string& base,
                                                                            std::string_view doc);
// The host's rows of doc: newest first (then by suffix, then by id, greater
// first), those strictly after cursor when it is not empty, at most limit
// (all when limit < 0). A cursor that is neither a listed id nor a version
// name fails with "served: not a version name: <quoted cursor>".
// The sorted rows of a document are kept in memory (a bounded number of
// documents) while both of its history folders keep their identity and
// times and were last changed a while before they were listed, so paging a
// long history lists no folder per page and looks only at the page.
base::Result<std::vector<VersionRow>> HistoryRows(const std::string& base, std::string_view doc, bool restorable,
                                                  std::string_view cursor, int64_t limit);

}  // namespace fernwick::servedfront
