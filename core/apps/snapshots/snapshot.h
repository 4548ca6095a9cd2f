// Code snapshots: code/<CODE>.json in the app's folder (AppDir), mode 0600
// in folders made 0700, one JSON object:
//   {"code": "<64 hex>", "can": [powers], "parts": [readable code parts],
//    "cut": true}
// "code" is the page's code identity and the file's name; "parts" are the
// page's second-form code parts in order, cut at 512 KiB ("cut" then true,
// else left out). Files are replaced atomically, the folder synced.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::pageapps {

inline constexpr size_t kMaxSnapshotPartBytes = 524'288;

struct Snapshot {
  std::string code;
  std::vector<std::string> can;
  std::vector<std::string> parts;
  bool cut = false;
  bool operator==(const Snapshot&) const = default;
};

// The snapshot of a page with code identity `code` and the given powers;
// the error of reading its code parts (a UTF-16 page, a refused parse).
base::Result<Snapshot> TakeSnapshot(std::string_view page, std::string code, std::vector<std::string> powers);

// Writes the snapshot under base's app folder of id and removes the app's
// other snapshots but those of `keep`. A bad id or code is refused
// ("pageapps: path refused") and nothing is written; failing to list or
// remove the others is ignored.
base::Status SaveSnapshot(const std::string& base, const std::string& id, const std::vector<std::string>& keep,
                          const Snapshot& snap);

// The snapshot stored under code, when it is there, reads, and names that
// code.
std::optional<Snapshot> LoadSnapshot(const std::string& base, const std::string& id, const std::string& code);

// The snapshot of code, else of the last entry of codes that loads.
std::optional<Snapshot> LoadPriorSnapshot(const std::string& base, const std::string& id, const std::string& code,
                                          const std::vector<std::string>& codes);

// The snapshot file of code.
std::string SnapshotPath(const std::string& base, const std::string& id, const std::string& code);

}  // namespace fernwick::pageapps
