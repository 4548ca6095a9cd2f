// POST /_/open/{token}: a page asks to open a document, open a folder or
// reveal a file; the program area decides through the OpenPath hook.
#include "core/pages/document_actions/actions.h"
#include "core/pages/site/answers.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"

namespace fernwick::server::document_actions {
namespace {

constexpr int64_t kMaxOpenBody = 8192;

}  // namespace

void Actions::HandleOpenPath(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.ActionDocument(w, r);
  if (!doc) return;
  if (!site_.hooks().OpenPath) return WriteActionReply(w, 404, "This action is not available.");
  r.LimitBody(kMaxOpenBody);
  auto body = http::ReadAll(r.body());
  std::optional<json::Value> v;
  if (body) {
    if (auto parsed = json::Read(*body); parsed && parsed->IsObject()) v = std::move(*parsed);
  }
  std::string action, path;
  bool ok = v.has_value();
  if (ok) {
    for (const json::Member& m : v->object()) {
      if (m.key != "action" && m.key != "path") continue;
      if (!m.value.IsString()) {
        ok = false;
        break;
      }
      (m.key == "action" ? action : path) = m.value.string();
    }
  }
  if (!ok) return WriteActionReply(w, 400, "The request is not valid.");
  std::string refusal = site_.hooks().OpenPath(doc->Path(), action, path);
  WriteActionReply(w, refusal.empty() ? 200 : 403, refusal);
}

}  // namespace fernwick::server::document_actions
