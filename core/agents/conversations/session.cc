#include "core/agents/conversations/session.h"

#include <algorithm>

#include "lib/base/stream_file.h"
#include "lib/base/utf8.h"

namespace fernwick::sessions {

bool ValidKind(std::string_view kind) { return kind == kClaude || kind == kAgy; }

std::string_view LabelFor(std::string_view kind) {
  if (kind == kClaude) return "Claude Code";
  if (kind == kAgy) return "Antigravity";
  return "Agent";
}

bool ValidUUID(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool ValidSocketPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == '"') return false;
  }
  return true;
}

void SortSessions(std::vector<Session>& s) {
  std::stable_sort(s.begin(), s.end(), [](const Session& a, const Session& b) { return a.updated_at > b.updated_at; });
}

std::string ClampRunes(std::string_view s, size_t n) {
  std::string out;
  size_t count = 0, at = 0;
  while (at < s.size() && count < n) {
    base::DecodedRune r = base::DecodeRune(s.substr(at));
    base::AppendRune(out, r.rune);
    at += r.size;
    ++count;
  }
  return out;
}

std::optional<std::string> ReadPart(const std::string& path, size_t n, bool tail) {
  auto f = base::HeldFile::Open(path);
  if (!f) return std::nullopt;
  int64_t size = f->size();
  int64_t off = tail && size > static_cast<int64_t>(n) ? size - static_cast<int64_t>(n) : 0;
  size_t want = static_cast<size_t>(std::min<int64_t>(size - off, static_cast<int64_t>(n)));
  std::string out(want, '\0');
  size_t got = 0;
  while (got < want) {
    auto r = f->ReadAt(out.data() + got, want - got, off + static_cast<int64_t>(got));
    if (!r) return std::nullopt;
    if (*r == 0) break;
    got += *r;
  }
  out.resize(got);
  return out;
}

}  // namespace fernwick::sessions
