#include "core/apps/store/grant.h"

#include <fmt/format.h>

#include "core/apps/store/ids.h"
#include "core/apps/store/bytes_field.h"
#include "lib/base/encoding.h"
#include "lib/json/encode.h"

namespace fernwick::pageapps {

Grant::Grant() = default;
Grant::Grant(const Grant&) = default;
Grant::Grant(Grant&&) noexcept = default;
Grant& Grant::operator=(const Grant&) = default;
Grant& Grant::operator=(Grant&&) noexcept = default;
Grant::~Grant() = default;
bool Grant::operator==(const Grant&) const = default;

Grant Grant::Of(std::string app_id, std::string power, std::string scope, std::string answer) {
  Grant g;
  g.app_id = std::move(app_id);
  g.power = std::move(power);
  g.scope = std::move(scope);
  g.answer = std::move(answer);
  return g;
}

namespace {

base::Status DecodeGrantFields(const json::Value& v, Grant* g, const json::DecodeOptions& o) {
  json::Fields f(v, "Grant", o);
  f("appId", &g->app_id)("power", &g->power)("scope", &g->scope)("answer", &g->answer)("typed", &g->typed);
  f("root", &g->root)("code", &g->code)("at", &g->at);
  return f.Finish();
}

}  // namespace

std::string StoredPower(std::string_view power) {
  if (power == "ai-hourly") return "ai";
  if (power == "files-keep") return "files";
  return std::string(power);
}

bool Usable(const Grant& g) { return ValidID(g.app_id) && (g.answer == kAllow || g.answer == kNever); }

bool Supersedes(const Grant& next, const Grant& old) {
  if (next.app_id != old.app_id || next.power != old.power) return false;
  if (next.answer == kAllow) return old.answer == kAllow && old.scope == next.scope;
  if (old.scope == next.scope) return true;
  return next.scope.empty() && !(old.power == "ai" && old.scope == "hourly");
}

std::string Describe(const Grant& g) {
  std::string root = "<nil>";
  if (g.root) {
    root = fmt::format("&{{ID:{} Kind:{} Path:{} Writable:{} Bookmark:[{}]}}", g.root->id, g.root->kind, g.root->path,
                       g.root->writable, g.root->bookmark.size());
  }
  return fmt::format("{{AppID:{} Power:{} Scope:{} Answer:{} Typed:{} Root:{} Code:{} At:{}}}", g.app_id, g.power,
                     g.scope, g.answer, g.typed, root, g.code, FormatStamp(g.at));
}

base::Status FromJson(const json::Value& v, Root* r, const json::DecodeOptions& o) {
  json::Fields f(v, "Root", o);
  f("id", &r->id)("kind", &r->kind)("path", &r->path)("writable", &r->writable);
  DecodeBytesField(f, "bookmark", &r->bookmark);
  return f.Finish();
}

json::Value ToJson(const Root& r) {
  json::Record o;
  o("id", r.id)("kind", r.kind)("path", r.path)("writable", r.writable);
  if (!r.bookmark.empty()) o("bookmark", base::Base64Encode(r.bookmark));
  return o.Take();
}

base::Status FromJson(const json::Value& v, Grant* g, const json::DecodeOptions& o) {
  g->extra = TRY(jsonkeep::SplitValue(v, g, DecodeGrantFields, o));
  return base::Ok();
}

json::Value ToJson(const Grant& g) {
  json::Record o;
  o("appId", g.app_id)("power", g.power)("scope", g.scope, json::kOmitEmpty)("answer", g.answer);
  o("typed", g.typed, json::kOmitEmpty)("root", g.root, json::kOmitEmpty)("code", g.code, json::kOmitEmpty);
  o("at", g.at);
  return jsonkeep::JoinValue(o.Take(), g.extra, DecodeGrantFields);
}

}  // namespace fernwick::pageapps
