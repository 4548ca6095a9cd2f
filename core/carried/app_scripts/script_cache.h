// The write-once cache of outside scripts' local copies.
//
// An entry lives in <configuration folder>/apps/scripts/ as two files named
// by its key: KEY.js, the script's bytes exactly as fetched, and KEY.json,
// one compact JSON object {"url":ADDRESS,"sha256":DIGEST} (the address as
// the page wrote it, trimmed; the lower-case hex SHA-256 of KEY.js). The key
// is the first 16 bytes of the SHA-256 of the trimmed address, as 32
// lower-case hex digits. Both files are made whole (a temporary renamed into
// place, mode 0600) and never replaced or removed: the first copy of a
// script stays in force for good. An entry counts only when both files read
// and the .js bytes match the recorded digest; anything else is no entry.
// Nothing here holds a lock: many tasks may read and write at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::pageapps {

// The error of a write with no configuration folder or an invalid key.
inline constexpr std::string_view kInvalidKeyError = "pageapps: invalid script cache key";

// The local address of a copy is this prefix, the key and ".js".
inline constexpr std::string_view kAppScriptPrefix = "/_/appscript/";

// An entry's meta record as KEY.json holds it.
struct CachedScriptMeta {
  std::string url;
  std::string sha256;
};

// A valid entry: its bytes and its meta record.
struct CachedScript {
  std::string bytes;
  CachedScriptMeta meta;
};

// The key of an address (white space trimmed from both ends first).
std::string ScriptCacheKey(std::string_view address);
// Whether key is exactly 32 characters of 0-9 and a-f.
bool ValidScriptKey(std::string_view key);
// The cache folder of a configuration folder (empty for an empty one).
std::string ScriptCacheDir(std::string_view config_dir);
// "/_/appscript/" + key + ".js".
std::string LocalScriptAddress(std::string_view key);

// The entry of key when it is valid; nothing otherwise (no folder, an
// invalid key, a file that does not read, a meta record that does not decode
// or lacks a member, bytes that do not match).
std::optional<CachedScript> ReadCachedScript(std::string_view config_dir, std::string_view key);

// Makes the entry of key from address and bytes unless a valid one is there,
// and gives the meta record of the entry now in force (another writer's when
// it won the race). REQUIRES: key is ScriptCacheKey(address) (not checked).
// Errors: kInvalidKeyError; the cache folder or a file could not be made;
// "pageapps: cached script KEY does not match its record" when the pair on
// disk is not a valid entry after the write (a .js left by a crash with
// other bytes): existing files are never written again, so the page's tag
// must keep its outside address. Temporaries of key that a writer killed
// mid-write left (older than a minute) are removed first.
base::Result<CachedScriptMeta> WriteCachedScriptOnce(std::string_view config_dir, std::string_view key,
                                                     std::string_view address, std::string_view bytes);

}  // namespace fernwick::pageapps
