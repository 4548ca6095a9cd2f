// The meta records of valid local copies of outside scripts, known again
// without reading and hashing a copy while neither of its two files has
// changed (same device, inode, size and times, settled: a file changed
// later cannot keep its identity). A known copy is also put under a
// tripwire (its two files written or changed in status through any name,
// their names in the cache folder, every folder above moved or removed);
// while nothing watched changed, it is known again without a status call,
// and after any change every copy is looked at by its status again. At most
// kMaxKnown are remembered, the oldest going first; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/carried/app_scripts/script_cache.h"

namespace fernwick::scriptfix {

inline constexpr size_t kMaxKnown = 4096;

// The meta record of the valid entry of key in the cache of config_dir, or
// nothing (as pageapps::ReadCachedScript decides).
std::optional<pageapps::CachedScriptMeta> KeptCopy(std::string_view config_dir, std::string_view key);

}  // namespace fernwick::scriptfix
