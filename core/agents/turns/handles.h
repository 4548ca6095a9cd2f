// Session handles: the names "s_" and 16 hex digits under which a page sees
// the conversations it may send to. Handles are minted per file at each
// listing, stay the same for a conversation across listings of that file,
// and resolve only for the file and listing that gave them. At most 64
// files keep their tables; one mutex guards them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/conversations/session.h"
#include "lib/json/value.h"

namespace fernwick::agentturns {

inline constexpr size_t kMaxHandleFiles = 64;
inline constexpr size_t kMaxLabel = 60;

struct SessionOption {
  std::string handle, kind, label, folder;
  bool live = false, busy = false;
};

struct ListResult {
  bool enabled = false;
  std::optional<SessionOption> bound;
  std::vector<SessionOption> sessions;
};

struct HandleEntry {
  std::string handle, kind, session_id, label, folder, cwd;
  bool live = false, busy = false;
};

// The session's trimmed name, else its kind's display name, cut to 60
// characters.
std::string LabelFor(const sessions::Session& s);
// {"enabled","bound","sessions"} ("folder" left out when empty).
json::Value ToJson(const ListResult& r);

// Mints the handles of one listing of file: the bound session first.
ListResult MintHandles(const std::string& file, const std::optional<sessions::Session>& bound,
                       const std::vector<sessions::Session>& list);
std::optional<HandleEntry> ResolveHandle(const std::string& file, const std::string& handle);

// "turn_" and 24 hex digits ("" when the random source fails).
std::string NewTurnID();
// "turn_" and 16 to 32 lower-case hex digits.
bool ValidTurnID(std::string_view id);

}  // namespace fernwick::agentturns
