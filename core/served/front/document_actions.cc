// Document actions of a served page: installing it as an app or opening its
// app, opening a path for the person, the desktop-only actions (answered as
// not available here), and the page's report of unsaved changes.
#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/shared/page_call/replies.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/answers/answers.h"
#include "core/served/front/front.h"
#include "core/served/front/page_routes.h"
#include "core/served/answers/save_request.h"
#include "core/shared/unsaved_report/report.h"
#include "lib/base/std_log.h"
#include "lib/json/reader.h"
#include "core/served/front/stat_facts.h"

namespace fernwick::servedfront {
namespace {

constexpr size_t kMaxOpenBody = 8192;

void Answer(http::ResponseWriter& w, const http::Request& r, int status, bool ok, std::string_view message = {}) {
  OrderedObject o{{"ok", json::Value(ok)}};
  if (!ok) o.push_back({"message", json::Value(message)});
  if (auto body = JsonStringify(o)) SendJSON(w, r, status, *body);
}

// At most limit + 1 bytes of the body; none on a read error.
std::optional<std::string> ReadUpTo(http::Request& r, size_t limit) {
  std::string out(limit + 1, '\0');
  size_t got = 0;
  while (got < out.size()) {
    auto n = r.body().Read(out.data() + got, out.size() - got);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

// The document a request's token names (empty: none), or none when refused.
std::optional<std::string> Authorized(const RootServer& f, const http::Request& r, std::string_view token) {
  return f.AuthorizePageTarget(r, token, "", DocumentURLHeader(r));
}


}  // namespace

void ServeAppAction(const RootServer& f, http::ResponseWriter& w, http::Request& r, bool install,
                    std::string_view token) {
  auto doc = Authorized(f, r, token);
  if (!doc) return Answer(w, r, 403, false, kTokenMismatch);
  const std::string_view failure = install ? "Couldn't install this HTML file as an app." : "Couldn't open the app.";
  const AppActionHook& hook = install ? f.hooks().installApp : f.hooks().openApp;
  if (install) (void)w.SetWriteDeadline(std::chrono::steady_clock::now() + pagecall::kReplyWithin);
  if (!hook || doc->empty()) return Answer(w, r, 404, false, failure);
  auto path = serveddocs::ResolveWriteTarget(f.registry(), *doc);
  if (!path || !IsRegularFile(*path)) return Answer(w, r, 404, false, failure);
  auto refusal = hook(*path);
  if (!refusal) {
    base::StdLog(fmt::format("App action for {} failed: {}", *path, refusal.error().message()));
    return Answer(w, r, 500, false, failure);
  }
  if (!refusal->empty()) return Answer(w, r, 403, false, *refusal);
  Answer(w, r, 200, true);
}

void ServeOpenPath(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token) {
  const OpenPathHook& hook = f.hooks().openPath;
  if (!hook || token.empty()) return Answer(w, r, 404, false, kNotAvailable);
  auto doc = Authorized(f, r, token);
  if (!doc || doc->empty()) return Answer(w, r, 403, false, kTokenMismatch);
  auto path = serveddocs::ResolveWriteTarget(f.registry(), *doc);
  if (!path) return Answer(w, r, 404, false, kNoDocumentNamed);
  auto body = ReadUpTo(r, kMaxOpenBody);
  if (!body || body->size() > kMaxOpenBody) return Answer(w, r, 400, false, kRequestNotValid);
  auto value = json::Read(*body);
  if (!value || !value->IsObject()) return Answer(w, r, 400, false, kRequestNotValid);
  std::string action, target;
  for (auto [key, out] : {std::pair{"action", &action}, std::pair{"path", &target}}) {
    const json::Value* member = (*value->AsObject())->Find(key);
    if (member == nullptr || member->IsNull()) continue;
    auto text = member->AsString();
    if (!text) return Answer(w, r, 400, false, kRequestNotValid);
    *out = std::string(*text);
  }
  const std::string refusal = hook(*path, action, target);
  if (!refusal.empty()) return Answer(w, r, 403, false, refusal);
  Answer(w, r, 200, true);
}

void ServeDocumentAction(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token) {
  auto doc = Authorized(f, r, token);
  if (!doc) return Answer(w, r, 403, false, kTokenMismatch);
  if (doc->empty()) return Answer(w, r, 400, false, kNoDocumentNamed);
  auto path = serveddocs::ResolveWriteTarget(f.registry(), *doc);
  if (!path || !IsRegularFile(*path)) return Answer(w, r, 404, false, kNoDocumentNamed);
  Answer(w, r, 404, false, "These actions are not available.");
}

void ServeUnsavedReport(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token) {
  auto body = ReadUpTo(r, unsavedreport::kMaxBodyBytes);
  auto report = unsavedreport::Read(body.value_or(std::string()));
  if (!report) return SendText(w, r, 400, report.error().message());
  auto doc = Authorized(f, r, token);
  if (!doc) return SendText(w, r, 403, kTokenMismatch);
  if (doc->empty()) return SendText(w, r, 400, "Document-URL required");
  auto path = serveddocs::ResolveWriteTarget(f.registry(), *doc);
  if (!path || (report->unsaved && !IsRegularFile(*path))) return SendText(w, r, 404, "File not found");
  if (const UnsavedReportHook& hook = f.hooks().onUnsavedReport)
    hook(*path, report->tab, report->seq, report->unsaved, report->frozen, pagecall::FromAppWindow(r));
  w.WriteHeader(204);
}

}  // namespace fernwick::servedfront
