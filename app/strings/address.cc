#include "app/strings/address.h"

namespace fernwick::app::strings {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool IsSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Whether text holds only unreserved and sub-delimiter characters, escapes
// and the characters of extra.
bool Only(std::string_view text, std::string_view extra) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!IsUnreserved(c) && !IsSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool IsAuthority(std::string_view a) {
  if (const size_t at = a.rfind('@'); at != std::string_view::npos) {
    if (!Only(a.substr(0, at), ":")) return false;
    a.remove_prefix(at + 1);
  }
  std::string_view port;
  if (a.starts_with('[')) {
    const size_t close = a.find(']');
    if (close == std::string_view::npos || !Only(a.substr(1, close - 1), ":")) return false;
    const std::string_view rest = a.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    const size_t colon = a.find(':');
    if (!Only(a.substr(0, colon), "")) return false;
    if (colon != std::string_view::npos) port = a.substr(colon + 1);
  }
  for (char c : port) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace

bool IsAddress(std::string_view text) {
  if (text.empty()) return false;
  const size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    if (!Only(text.substr(hash + 1), ":@/?")) return false;
    text = text.substr(0, hash);
  }
  const size_t question = text.find('?');
  if (question != std::string_view::npos) {
    if (!Only(text.substr(question + 1), ":@/?")) return false;
    text = text.substr(0, question);
  }
  // A scheme is what comes before the first ":" when no "/" comes first; a
  // relative reference may not have a ":" in its first segment.
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon < text.find('/')) {
    const std::string_view scheme = text.substr(0, colon);
    if (scheme.empty() || !IsAlpha(scheme[0])) return false;
    for (char c : scheme) {
      if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const size_t slash = text.find('/');
    if (!IsAuthority(text.substr(0, slash))) return false;
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  return Only(text, ":@/");
}

}  // namespace fernwick::app::strings
