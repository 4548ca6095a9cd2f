// The "fs" operation of a worker: confined calls beneath a root, full calls
// on absolute paths, and the special calls (copy-view, bookmark,
// resolve-bookmark). Every call answers one result: a value, nothing, or a
// code. The denied item (the core's configuration folder) is never reached.
//
// Files are opened before they are judged (O_NONBLOCK, and O_NOFOLLOW under
// a root) and judged by what the opened descriptor is, so an item swapped
// for a named pipe after a look never blocks the worker.
#pragma once

#include <functional>
#include <string>

#include "core/apps/worker/protocol.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::appworker {

inline constexpr size_t kMaxFileBytes = size_t{16} << 20;
inline constexpr size_t kMaxListEntries = 5000;
inline constexpr size_t kMaxConfinedPath = 1024;

// The platform's file services; an empty function means the role has none.
struct FileServices {
  std::function<base::Status(const std::string& path)> trash;
  std::function<base::Result<std::string>(const std::string& path)> bookmark;
  std::function<base::Result<std::string>(std::string_view data)> resolve_bookmark;
};

// What a call answers: a raw JSON value ("" for none) or a code.
struct FSAnswer {
  std::string value;
  std::string code;
};

// Performs one file operation (copy-view runs under ctx).
FSAnswer PerformFS(const base::Context& ctx, const FSOp& op, const FileServices& services);

}  // namespace fernwick::appworker
