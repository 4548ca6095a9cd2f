#include "core/served/answers/version_answers.h"

#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::servedfront {

base::Status VersionJSON(http::ResponseWriter& w, const http::Request& r, int status, const OrderedObject& o) {
  const std::string text = TRY(JsonStringify(o));
  SendJSON(w, r, status, text);
  return base::Ok();
}

json::Value VersionListJSON(const std::vector<VersionHistoryEntry>& entries) {
  json::Value list = json::Value::MakeArray();
  for (const VersionHistoryEntry& e : entries) {
    json::Value v = json::Value::MakeObject();
    v.Set("name", e.Name);
    v.Set("time", e.Time);
    v.Set("seq", e.Seq);
    v.Set("size", static_cast<long long>(e.Size));
    if (e.Recovered) v.Set("kind", "recovered");
    if (e.Pinned) {
      v.Set("pinned", true);
      v.Set("label", "Before an outside change");
      v.Set("detail", "Kept because the next change removed data.");
    }
    list.Append(std::move(v));
  }
  return list;
}

base::Status VersionErrorAnswer(http::ResponseWriter& w, const http::Request& r, int status,
                                std::string_view message) {
  w.header().Set("Cache-Control", "no-store");
  OrderedObject o{{"ok", json::Value(false)},
                  {"error", json::Value(std::string(message))},
                  {"msg", json::Value(std::string(message))},
                  {"msgType", json::Value("error")}};
  std::string_view code;
  switch (status) {
    case 403: code = "forbidden"; break;
    case 404: code = "not-found"; break;
    case 413: code = "too-large"; break;
    case 415: code = "unsupported-type"; break;
    case 422: code = "invalid-document"; break;
    default: break;
  }
  if (!code.empty()) o.push_back({"code", json::Value(std::string(code))});
  return VersionJSON(w, r, status, o);
}

bool PagePath(std::string_view path) {
  for (std::string_view ext : {std::string_view(".html"), std::string_view(".fernwick")})
    if (path.size() > ext.size() && base::EqualFold(path.substr(path.size() - ext.size()), ext)) return true;
  return false;
}

std::optional<DocumentAndName> SplitDocumentAndName(std::string_view rest) {
  const size_t slash = rest.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) return std::nullopt;
  const std::string_view doc = rest.substr(0, slash);
  if (!PagePath(doc)) return std::nullopt;
  return DocumentAndName{std::string(doc), std::string(rest.substr(slash + 1))};
}

std::string PageAddressHeader(const http::Request& r) {
  std::string v = r.header.Get("Document-URL");
  return v.empty() ? r.header.Get("Page-URL") : v;
}

std::string RealOr(const std::string& path) {
  auto real = base::filepath::EvalSymlinks(path);
  return real ? *real : path;
}

}  // namespace fernwick::servedfront
