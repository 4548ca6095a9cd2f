#include "core/shell/dashboard/documents.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/shell/dashboard/answers.h"
#include "core/shell/dashboard/confined.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::dashboard {
namespace {

constexpr std::string_view kDocumentsPrefix = "/api/app/documents/";
constexpr int64_t kMaxDocumentBody = 65536;

shellapi::Refusal Refusal(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {"not-restorable",
       "This HTML file isn't open or in a trusted folder, so its versions aren't available here. Open the HTML file "
       "or trust its folder."},
      {"etag-required",
       "This restore didn't include which version of the HTML file you saw, so Fernwick didn't restore it. Try "
       "again."},
      {"stale", "This HTML file changed since you looked, so Fernwick didn't restore it."},
  };
  shellapi::Refusal r;
  r.code = code;
  for (const auto& [c, text] : kTexts) {
    if (c == code) r.text = text;
  }
  return r;
}


bool Missing(const base::Error& e) {
  const std::string& m = e.message();
  return m == "no version history for this file" || e.sys_errno() == ENOENT || base::Contains(m, "no such file") ||
         base::Contains(m, "No such file");
}


base::Result<json::Value> ReadBody(http::Request& r) {
  r.LimitBody(kMaxDocumentBody);
  auto body = http::ReadAll(r.body());
  if (!body) return std::unexpected(body.error());
  return json::Read(*body);
}

json::Value EtagValue(const RecentDocument& d) {
  return d.present ? json::Value(specwire::Etag(d.data)) : json::Value(nullptr);
}

struct Routes {
  DocumentHooks h;

  void Versions(http::ResponseWriter& w, http::Request& r, const RecentDocument& d) {
    auto items = h.history ? h.history(d.path, r.QueryValue("before"), kVersionsPage + 1)
                           : base::Result<std::vector<json::Value>>(std::vector<json::Value>{});
    if (!items) return WriteError(w, 500, "list");
    WriteVersionsPage(w, std::move(*items), EtagValue(d));
  }

  void Version(http::ResponseWriter& w, const RecentDocument& d, const std::string& name) {
    if (!h.read) return WriteMissing(w);
    auto bytes = h.read(d.key, d.path, name);
    if (!bytes) return WriteMissing(w);
    WriteDocumentText(w, *bytes);
  }

  void Pin(http::ResponseWriter& w, http::Request& r, const RecentDocument& d, const std::string& name) {
    auto body = ReadBody(r);
    const json::Value* pinned = body && body->IsObject() ? body->Find("pinned") : nullptr;
    if (!pinned || !pinned->IsBool()) {
      return WriteError(w, 400, "bad-arguments", "That pin request wasn't understood.");
    }
    if (!h.pin) return WriteMissing(w);
    auto st = h.pin(d.key, d.path, name, pinned->bool_value());
    if (!st) {
      if (Missing(st.error())) return WriteMissing(w);
      if (st.error().message() == "invalid version name") {
        return WriteError(w, 400, "bad-arguments", "That version name wasn't understood.");
      }
      return WriteError(w, 500, "write");
    }
    WriteJSON(w, 200, json::Value::MakeObject().Set("ok", true).Set("pinned", pinned->bool_value()));
  }

  void Copy(http::ResponseWriter& w, http::Request& r, const RecentDocument& d, const std::string& name) {
    auto body = ReadBody(r);
    const json::Value* target = body && body->IsObject() ? body->Find("name") : nullptr;
    if (!target || !target->IsString() || !ValidCopyName(target->string())) {
      return WriteError(w, 400, "bad-name", "That file name can't be used.");
    }
    const std::string copy_name = target->string();
    if (!h.read) return WriteMissing(w);
    if (!h.has_writer || !h.has_writer(d.path)) return RefuseDocument(w, 409, "not-restorable");
    auto bytes = h.read(d.key, d.path, name);
    if (!bytes) {
      if (Missing(bytes.error())) return WriteMissing(w);
      if (bytes.error().message() == "invalid version name") {
        return WriteError(w, 400, "bad-arguments", "That version name wasn't understood.");
      }
      return WriteError(w, 500, "read");
    }
    std::string doc = h.as_new_document ? h.as_new_document(d.path, std::move(*bytes)) : std::move(*bytes);
    auto folder = Confined::Open(base::filepath::Dir(d.path));
    if (!folder) return WriteError(w, 500, "write");
    int fd = ::openat(folder->fd(), copy_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) return WriteError(w, 409, "conflict", "A file with that name already exists.");
    if (fd < 0) return WriteError(w, 500, "write");
    bool ok = true;
    std::string_view rest = doc;
    while (ok && !rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) rest.remove_prefix(static_cast<size_t>(n));
    }
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
      ::unlinkat(folder->fd(), copy_name.c_str(), 0);
      return WriteError(w, 500, "write");
    }
    if (h.copied) h.copied(d.path, base::filepath::Join(base::filepath::Dir(d.path), copy_name));
    WriteJSON(w, 200, json::Value::MakeObject().Set("name", copy_name).Set("ok", true));
  }

  void Restore(http::ResponseWriter& w, http::Request& r, const RecentDocument& d, const std::string& name) {
    const std::string if_match = base::TrimSpace(r.header.Get("If-Match"));
    if (if_match.empty()) return RefuseDocument(w, 428, "etag-required");
    if (!d.present || !specwire::IfMatchSatisfied(if_match, d.data)) return RefuseDocument(w, 412, "stale");
    if (!h.has_writer || !h.has_writer(d.path) || !h.restore) return RefuseDocument(w, 409, "not-restorable");
    if (auto st = h.restore(d.path, name); !st) {
      // A name that no version has, well formed or not, is missing.
      const int status = h.restore_status ? h.restore_status(st.error()) : 0;
      if (status == 404 || st.error().message() == "invalid version name") return WriteMissing(w);
      return RefuseDocument(w, 409, "not-restorable");
    }
    auto now = base::ReadFile(d.path);
    WriteJSON(w, 200, json::Value::MakeObject().Set("etag", now ? json::Value(specwire::Etag(*now)) : json::Value()));
  }

  void Serve(http::ResponseWriter& w, http::Request& r) {
    std::string_view rest = std::string_view(r.path()).substr(kDocumentsPrefix.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return WriteMissing(w);
    const std::string id(rest.substr(0, slash));
    std::vector<std::string> parts = base::Split(rest.substr(slash + 1), "/");
    enum class Op { kNone, kVersions, kCurrent, kVersion, kRestore, kPin, kCopy } op = Op::kNone;
    std::string method = "GET";
    if (parts.size() == 1 && parts[0] == "versions") op = Op::kVersions;
    if (parts.size() == 1 && parts[0] == "current") op = Op::kCurrent;
    if (parts.size() == 2 && parts[0] == "versions" && !parts[1].empty()) op = Op::kVersion;
    if (parts.size() == 3 && parts[0] == "versions" && !parts[1].empty()) {
      method = "POST";
      if (parts[2] == "restore") op = Op::kRestore;
      if (parts[2] == "pin") op = Op::kPin;
      if (parts[2] == "copy") op = Op::kCopy;
    }
    if (op == Op::kNone) return WriteMissing(w);
    if (r.method != method) return WriteUnsupported(w);
    auto d = h.find ? h.find(id) : std::nullopt;
    if (!d) return WriteMissing(w);
    if (op == Op::kCurrent) return d->present && !d->served ? WriteDocumentText(w, d->data) : WriteMissing(w);
    if (d->served) return RefuseDocument(w, 409, "not-restorable");
    switch (op) {
      case Op::kVersions: return Versions(w, r, *d);
      case Op::kVersion: return Version(w, *d, parts[1]);
      case Op::kRestore: return Restore(w, r, *d, parts[1]);
      case Op::kPin: return Pin(w, r, *d, parts[1]);
      case Op::kCopy: return Copy(w, r, *d, parts[1]);
      default: return WriteMissing(w);
    }
  }
};

}  // namespace

void WriteVersionsPage(http::ResponseWriter& w, std::vector<json::Value> items, json::Value etag) {
  json::Value next = nullptr;
  if (items.size() > static_cast<size_t>(kVersionsPage)) {
    items.resize(kVersionsPage);
    next = items.back()["id"];
  }
  json::Value list = json::Value::MakeArray();
  for (json::Value& item : items) list.Append(std::move(item));
  // The items keep their own key order; the outer keys are in byte order.
  auto text = json::Write(
      json::Value::MakeObject().Set("etag", std::move(etag)).Set("items", std::move(list)).Set("next", std::move(next)));
  if (!text) return WriteError(w, 500, "list");
  WriteJSONText(w, 200, *text);
}

void RefuseDocument(http::ResponseWriter& w, int status, std::string_view code) {
  WriteRefusal(w, status, Refusal(code), true);
}

void WriteDocumentText(http::ResponseWriter& w, std::string_view bytes) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.header().Set("Content-Security-Policy", "sandbox");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  (void)w.Write(bytes);
}

bool ValidCopyName(std::string_view name) {
  if (name.empty() || name.starts_with(".")) return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c <= 0x1F || c == 0x7F) return false;
  }
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = base::ToLower(name.substr(dot));
  return ext == ".html" || ext == ".fernwick";
}

http::Handler DocumentRoutes(DocumentHooks hooks) {
  auto routes = std::make_shared<Routes>(Routes{std::move(hooks)});
  return [routes](http::ResponseWriter& w, http::Request& r) { routes->Serve(w, r); };
}

}  // namespace fernwick::dashboard
