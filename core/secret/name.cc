#include <string>

#include "core/secret/secret.h"
#include "lib/base/utf8.h"

namespace fernwick::secret {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      i++;
      continue;
    }
    auto [rune, size] = base::DecodeRune(s.substr(i));
    if (rune == base::kRuneError && size <= 1) {
      out += fmt::format("\\x{:02x}", c);
      i++;
      continue;
    }
    out.append(s.substr(i, size));
    i += size;
  }
  out += "\"";
  return out;
}

base::Status CheckName(std::string_view name) {
  auto ok = [](char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return !first && (c == '.' || c == '_' || c == '-');
  };
  bool valid = !name.empty() && name.size() <= 64;
  for (size_t i = 0; valid && i < name.size(); i++) valid = ok(name[i], i == 0);
  if (valid) return base::Ok();
  return base::Fail(base::Error(fmt::format("secret: bad name: {}", Quote(name)), kBadName));
}

}  // namespace fernwick::secret
