// One conversation of an outside coding agent, and the source that finds
// the conversations of one agent kind.
//
// Conversation ids are lower-case UUIDs; every id read from an agent's
// files, or asked for, is held to that form, and what fails is ignored.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::sessions {

inline constexpr std::string_view kClaude = "claude";
inline constexpr std::string_view kAgy = "agy";

// Whether kind is "claude" or "agy".
bool ValidKind(std::string_view kind);
// "Claude Code", "Antigravity", or "Agent" for any other kind.
std::string_view LabelFor(std::string_view kind);
// 8-4-4-4-12 lower-case hexadecimal digits and nothing else.
bool ValidUUID(std::string_view id);
// Not empty, absolute, no control byte, no DEL and no double quote.
bool ValidSocketPath(std::string_view path);

struct Session {
  std::string kind;
  std::string id;
  std::string name;    // may be empty for claude
  std::string cwd;     // may be empty
  std::string socket;  // claude: the messaging socket that answered a probe
  int64_t pid = 0;     // claude: the agent's process
  bool live = false;       // its process runs now
  bool busy = false;       // claude: the agent says it is working
  bool resumable = false;  // it can be restarted from its saved state
  std::chrono::system_clock::time_point updated_at{};  // zero when none was recorded
};

class Source {
 public:
  virtual ~Source() = default;
  // One conversation by id, live or only resumable.
  virtual std::pair<Session, bool> Get(const base::Context& ctx, const std::string& id) = 0;
  virtual std::string_view Kind() const = 0;
  // Every live conversation, newest activity first (ties in file-name
  // order). A missing folder gives none; an unreadable one, or a context
  // that ended during the listing, an error.
  virtual base::Result<std::vector<Session>> List(const base::Context& ctx) = 0;
};

// Sorts newest updated_at first, keeping the order of equal ones.
void SortSessions(std::vector<Session>& s);
// The first n code points of s.
std::string ClampRunes(std::string_view s, size_t n);
// At most n bytes of a regular file, from its start, or from n bytes before
// its end when tail; nothing when it cannot be opened.
std::optional<std::string> ReadPart(const std::string& path, size_t n, bool tail);

}  // namespace fernwick::sessions
