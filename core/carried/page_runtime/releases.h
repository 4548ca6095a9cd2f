// The release table of the carried page runtime and the selected release.
//
// The asset tree holds a lock record, "lock.json":
//   {"selected": "1.24.0", "versions": ["1.24.0"]}
// and for each listed version a release index, VERSION/offline-manifest.json,
// of which three members are read:
//   "version"  the release's version (must equal the folder name)
//   "files"    path -> {"sha256": 64 lower-case hex digits, "type": media
//              type, "bytes": size above 0}
//   "aliases"  full outside address -> path of the release file replacing it
// Other members ("schema", "chunkBuild", "source", "onlineOnly") are ignored.
// The carried table is loaded once, on first use, and never changes; a broken
// carried tree ends the program with a "wispruntime: " message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/carried/page_runtime/asset_tree.h"
#include "lib/base/error.h"

namespace fernwick::wispruntime {

// The lock record's name in the carried tree.
inline constexpr std::string_view kLockName = "lock.json";
// The release index's name inside each release folder.
inline constexpr std::string_view kIndexName = "offline-manifest.json";

// One file of a release.
struct File {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string type;    // media type to serve it with
  int64_t bytes = 0;   // size, above 0
};

// One release: its files by path and its aliases (outside address -> path).
struct Release {
  std::string version;
  std::map<std::string, File, std::less<>> files;
  std::map<std::string, std::string, std::less<>> aliases;
};

// Releases by version.
using Releases = std::map<std::string, Release, std::less<>>;

// A release table and its selected version.
struct Table {
  Releases releases;
  std::string selected;
};

// Reads the lock record (lock_name in tree) and every release it lists.
// Errors begin "wispruntime: ", e.g. "wispruntime: assets/lock.json names no
// release"; a table whose selected version is missing is an error too.
base::Result<Table> LoadTable(const Tree& tree, std::string_view lock_name = kLockName);

// The carried release table; loaded on first use. A broken carried tree
// writes the error to standard error and ends the program (status 1), so the
// program calls this once at start.
const Table& Builtin();

// A carried file with its index entry.
struct AssetFile {
  File file;
  std::string_view bytes;
};

// The carried file at path of version: only files that the release's index
// lists (never the index itself), and only when the tree can read them.
std::optional<AssetFile> Asset(std::string_view version, std::string_view path);
// Asset against any table and tree (the served-folder product tree).
std::optional<AssetFile> AssetIn(const Table& table, const Tree& tree, std::string_view version,
                                 std::string_view path);

// True when the selected carried release lists path ("src/core/page-format.js").
bool SelectedReleaseHas(std::string_view path);

}  // namespace fernwick::wispruntime
