// What an ask reads (its "read" argument): exactly one of a granted folder
// root ("folder": the agent works inside it), up to 20 granted file roots
// or the word "document" for the app's own document ("files": their text
// is attached), or, for an app with full access, an absolute path ("path":
// a folder to work in or one file to attach). Files are read by the
// window's own worker within 30 seconds each, never inside the
// configuration folder; only the app's own document is read by the core.
// Attached text counts against the byte budget the prompt leaves.
#pragma once

#include <any>
#include <expected>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/app_ai/prompt.h"
#include "core/apps/app_ai/worker_link.h"
#include "core/apps/store/grant.h"
#include "lib/base/context.h"

namespace fernwick::appai {

inline constexpr size_t kMaxReadFiles = 20;
inline constexpr std::chrono::seconds kReadWait{30};
inline constexpr std::string_view kDocumentWord = "document";

// A refused read: its reply code, and the power check's own verdict when
// the check refused (the window answers that through its refusal, which
// may reload the page).
struct Refusal {
  std::string code;
  std::any verdict;
};

template <typename T>
using Refused = std::expected<T, Refusal>;

struct ResolvedRead {
  std::string folder;  // where the agent works; "" when none
  std::vector<AskFile> files;
  std::vector<std::string> roots;  // ids of the roots read
  std::vector<std::string> paths;  // their paths, in the same order
  bool full_access = false;       // the read needed full access
};

struct ReadHooks {
  // The granted root of a handle id whose "files" check allows now: a
  // refusal with "revoked" for a 32-character id not granted (or a check
  // that would ask), "invalid" for another unknown id, or the check's own.
  std::function<Refused<pageapps::Root>(const base::Context&, const std::string& id)> root;
  // Whether the app holds full access now without being asked.
  std::function<bool()> full_access;
  // Counts one read for the app's activity: (the root's path, "read"), or
  // ("full-access", "read") for a path read.
  std::function<void(const std::string& what, std::string_view call)> count;
  WorkerLink* worker = nullptr;
  std::string document;  // the app's own document
  std::string config;    // the configuration folder
};

// The code of an unknown handle id: "revoked" for one of 32 characters
// (the length of handles), else "invalid".
std::string UnknownRootCode(std::string_view id);

// Resolves raw (the JSON of "read", not null) within budget bytes.
Refused<ResolvedRead> ResolveRead(const base::Context& ctx, std::string_view raw, size_t budget,
                                  const ReadHooks& h);

// The resolved folder when an agent may work in path: its links resolve
// and it neither holds the configuration folder nor lies inside it.
std::optional<std::string> AskFolder(const std::string& path, const std::string& config);

// Whether inner is outer or lies under it (compared cleaned and in lower
// case).
bool HoldsPath(std::string_view outer, std::string_view inner);

}  // namespace fernwick::appai
