// The sources an agent's answer names: a git range or a line range of a
// file in the job's folder. Expand checks each against the folder, reads it
// within fixed limits and stores the bytes through the run's store function,
// so that the app receives verified copies instead of the agent's claims.
//
// Refusals are errors whose code is one of kResultInvalid, kFolderMissing,
// kSourceRefused or kSourceUnsupported and whose text is the sentence shown
// to the person; an ended context is answered as its own error. The first
// failing reference ends the expansion (what was stored stays stored).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/ai_tools/gate.h"
#include "core/agents/git_read/pool.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::aitools {

inline constexpr std::string_view kResultInvalid = "result_invalid";
inline constexpr std::string_view kFolderMissing = "folder_missing";
inline constexpr std::string_view kSourceRefused = "source_refused";
inline constexpr std::string_view kSourceUnsupported = "source_unsupported";

inline constexpr size_t kMaxSources = 16;
// File sources read at most this much of the file.
inline constexpr int64_t kMaxFileRead = int64_t{64} << 20;

struct SourceRef {
  std::string id;
  std::string kind;  // "git" or "file"
  std::string base, head;
  std::vector<std::string> paths;
  std::string path;
  int64_t first = 0, last = 0;
};

struct Source {
  std::string id, kind, url;
  int64_t bytes = 0;
  std::string sha256;
  bool truncated = false;
  std::vector<std::string> skipped;
  std::string base, head, path;
  std::vector<int64_t> lines;  // first and last line returned; empty for git
};

// Stores one source's bytes: its address and digest.
struct Stored {
  std::string url, sha256;
};
using PutFn = std::function<base::Result<Stored>(const std::string& id, std::string_view bytes)>;

// The sources of an answer's "sources" member (absent or null: none). A
// member of the wrong type is "result_invalid".
base::Result<std::vector<SourceRef>> ParseSourceRefs(const json::Value& sources);
// The sources as the app receives them.
json::Value SourcesJson(const std::vector<Source>& sources);

// folder: absolute with links resolved.
base::Result<std::vector<Source>> Expand(const base::Context& ctx, Gate& gate, gitread::Pool& pool,
                                         const std::string& folder, const std::vector<SourceRef>& refs,
                                         const PutFn& put);

// "Fernwick cannot find the folder <name>. It may have been moved or renamed."
base::Error FolderMissing(std::string_view folder);
// The last element of path, "/" and "\" both separators, trailing ones ignored.
std::string BaseName(std::string_view path);
// Whether any non-empty part of a slash path begins with ".".
bool HasDotPart(std::string_view path);

}  // namespace fernwick::aitools
