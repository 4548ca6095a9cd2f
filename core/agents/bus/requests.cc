#include "core/agents/bus/requests.h"

#include "lib/base/strings.h"

namespace fernwick::wire {

void NoStoreJSON(http::ResponseWriter& w) {
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
}

bool IsJSONContentType(std::string_view content_type) {
  size_t semi = content_type.find(';');
  std::string t = base::ToLower(base::TrimSpace(content_type.substr(0, semi)));
  return t == "application/json" || t.ends_with("+json");
}

std::string PageURL(const http::Request& r) {
  for (std::string_view h : {"Document-URL", "Page-URL"}) {
    std::string v = r.header.Get(h);
    if (!v.empty()) return v;
  }
  for (std::string_view q : {"document-url", "page-url"}) {
    std::string v = r.QueryValue(q);
    if (!v.empty()) return v;
  }
  return {};
}

bool IsDocument(std::string_view path) {
  std::string lower = base::ToLower(path);
  return lower.ends_with(".html") || lower.ends_with(".fernwick");
}

}  // namespace fernwick::wire
