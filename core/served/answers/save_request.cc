#include "core/served/answers/save_request.h"

#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::servedfront {
namespace {

size_t UTF16Units(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size() || !base::ValidUTF8(s.substr(i, len))) {
      n++;  // an invalid byte counts one
      i++;
      continue;
    }
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

}  // namespace

bool IsJSONContentType(std::string_view content_type) {
  const std::string media = base::ToLower(base::TrimSpace(content_type.substr(0, content_type.find(';'))));
  return media == "application/json" || media.ends_with("+json");
}

std::pair<bool, bool> UserDrivenFromHeader(const http::Request& r) {
  const std::string trigger = base::ToLower(base::TrimSpace(r.header.Get("Save-Trigger")));
  if (!trigger.empty()) return {trigger == "user", true};
  const std::string flag = r.header.Get("X-Corvanta-User-Driven");
  if (flag == "1" || flag == "true") return {true, true};
  if (flag == "0" || flag == "false") return {false, true};
  return {false, false};
}

std::string SaveIDHeader(const http::Request& r) {
  std::string id = r.header.Get("Save-ID");
  return UTF16Units(id) <= kMaxSaveIDUnits ? id : std::string();
}

std::string DocumentURLHeader(const http::Request& r) {
  std::string url = r.header.Get("Document-URL");
  return url.empty() ? r.header.Get("Page-URL") : url;
}

}  // namespace fernwick::servedfront
