// meta.json: the record of one history folder.
//
//   {
//     "name": "<file name>",
//     "absPath": "<document path>",
//     "key": "<history key>",
//     "updatedAt": "2025-03-04T09:11:12Z",
//     "provisional": true,            (left out when false)
//     "pinned": ["<version>", ...],   (left out when empty; pin order)
//     "changes": {"<version>": {...}} (left out when empty; names ascending)
//   }
// Two-space indentation, keys in this order, no trailing newline; other keys
// are dropped when the record is rewritten.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/versions/change.h"
#include "core/history/versions/folder.h"
#include "lib/base/error.h"

namespace fernwick::versions {

inline constexpr std::string_view kMetaFile = "meta.json";

struct Meta {
  std::string name;
  std::string abs_path;
  std::string key;
  std::string updated_at;
  bool provisional = false;
  std::vector<std::string> pinned;
  std::map<std::string, Change> changes;
};

// Parses meta.json text.
base::Result<Meta> ParseMeta(std::string_view text);
// The text of meta.json for a record.
std::string FormatMeta(const Meta& m);

// The "changes" members as FormatMeta writes them, so that a record whose
// descriptions only grow is not formatted whole at every write: one
// member's text (its own lines, no comma), all members' text (joined by
// commas), and the record with its members given as text: body, then
// extra (one more member) when not empty; m.changes is not read.
std::string ChangeMemberText(std::string_view name, const Change& c);
std::string ChangesText(const std::map<std::string, Change>& changes);
std::string FormatMetaWith(const Meta& m, std::string_view body, std::string_view extra);
// Reads and parses meta.json of a history folder.
base::Result<Meta> ReadMeta(const Folder& history);

}  // namespace fernwick::versions
