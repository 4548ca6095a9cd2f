#include "core/apps/app_files/command_line.h"

#include <fmt/format.h>

#include "lib/json/utf8_scan.h"

namespace fernwick::appfiles {
namespace {

// The code point of a valid sequence of len bytes at p.
char32_t Decode(const unsigned char* p, size_t len) {
  if (len == 2) return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  if (len == 3) return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  return ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

// Characters beyond ASCII that show nothing or move text about: the C1
// controls, the soft hyphen, zero-width and direction marks, the line and
// paragraph separators, the byte-order mark and the interlinear marks.
bool Hidden(char32_t r) {
  return (r >= 0x80 && r <= 0x9F) || r == 0xAD || (r >= 0x200B && r <= 0x200F) || (r >= 0x2028 && r <= 0x202E) ||
         (r >= 0x2060 && r <= 0x206F) || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) || (r >= 0xE0000 && r <= 0xE007F);
}

bool NeedsQuotes(const std::string& w) {
  if (w.empty()) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(w.data());
  const auto* end = p + w.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\') return true;
      ++p;
      continue;
    }
    const size_t len = json::Utf8SeqLen(p, end);
    if (len == 0 || Hidden(Decode(p, len))) return true;
    p += len;
  }
  return false;
}

void AppendQuoted(std::string* out, const std::string& w) {
  out->push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(w.data());
  const auto* end = p + w.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"': *out += "\\\""; break;
        case '\\': *out += "\\\\"; break;
        case '\a': *out += "\\a"; break;
        case '\b': *out += "\\b"; break;
        case '\f': *out += "\\f"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        case '\v': *out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            *out += fmt::format("\\x{:02x}", c);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++p;
      continue;
    }
    const size_t len = json::Utf8SeqLen(p, end);
    if (len == 0) {
      *out += fmt::format("\\x{:02x}", c);
      ++p;
      continue;
    }
    const char32_t r = Decode(p, len);
    if (Hidden(r)) {
      *out += r > 0xFFFF ? fmt::format("\\U{:08x}", static_cast<uint32_t>(r))
                         : fmt::format("\\u{:04x}", static_cast<uint32_t>(r));
    } else {
      out->append(reinterpret_cast<const char*>(p), len);
    }
    p += len;
  }
  out->push_back('"');
}

// The first n code points of s (a sequence that is not UTF-8 counts as one
// per byte; the line is ASCII-escaped there anyway).
std::string CutTo(const std::string& s, size_t n, bool* cut) {
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* p = begin;
  const auto* end = p + s.size();
  size_t count = 0;
  while (p < end && count < n) {
    const size_t len = *p < 0x80 ? 1 : json::Utf8SeqLen(p, end);
    p += len == 0 ? 1 : len;
    ++count;
  }
  *cut = p < end;
  return s.substr(0, static_cast<size_t>(p - begin));
}

}  // namespace

std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty()) line.push_back(' ');
    if (NeedsQuotes(w)) {
      AppendQuoted(&line, w);
    } else {
      line += w;
    }
    if (line.size() > 4 * kMaxLineChars) break;  // cut below anyway
  }
  bool cut = false;
  std::string head = CutTo(line, kMaxLineChars, &cut);
  if (!cut) return head;
  bool ignored = false;
  return CutTo(head, kMaxLineChars - 1, &ignored) + "…";
}

}  // namespace fernwick::appfiles
