#include "core/agents/session_links/binding.h"

#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/json/encode.h"

namespace fernwick::sessionbind {

namespace {

bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// [a-z][a-z0-9-]*
bool Word(std::string_view w) {
  if (w.empty() || !Lower(w[0])) return false;
  for (char c : w)
    if (!Lower(c) && !Digit(c) && c != '-') return false;
  return true;
}

base::Status Invalid(std::string text) {
  return base::Fail(base::Error("invalid binding: " + text, kInvalidBinding));
}

base::Status DecodeFields(const json::Value& v, Binding* b, const json::DecodeOptions& o) {
  json::Fields f(v, "Binding", o);
  f("id", &b->id)("path", &b->path)("kind", &b->kind)("session", &b->session)("cwd", &b->cwd)("name", &b->name)(
      "onNotify", &b->on_notify)("source", &b->source)("mark", &b->mark)("createdAt", &b->created_at);
  return f.Finish();
}

}  // namespace

bool ValidOnNotify(std::string_view command) {
  if (command.empty()) return true;
  constexpr std::string_view kTail = " {path}";
  if (!command.ends_with(kTail)) return false;
  std::string_view words = command.substr(0, command.size() - kTail.size());
  size_t space = words.find(' ');
  if (space == std::string_view::npos) return false;
  return Word(words.substr(0, space)) && Word(words.substr(space + 1));
}

bool ValidPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  for (unsigned char c : path)
    if (c < 32 || c == 127) return false;
  return true;
}

base::Status Validate(const Binding& b) {
  if (!ValidPath(b.path)) return Invalid("the path must be absolute and contain no control characters");
  if (b.kind != "claude" && b.kind != "agy") return Invalid(base::Quote(b.kind) + " is not an agent program");
  if (!base::IsLowerUUID(b.session)) return Invalid(base::Quote(b.session) + " is not a session id");
  if (!ValidOnNotify(b.on_notify)) return Invalid(base::Quote(b.on_notify) + " is not a command Fernwick runs");
  return base::Ok();
}

base::Status FromJson(const json::Value& v, Binding* b, const json::DecodeOptions& o) {
  b->extra = TRY(jsonkeep::SplitValue(v, b, DecodeFields, o));
  return base::Ok();
}

json::Value ToJson(const Binding& b) {
  json::Record r;
  r("id", b.id)("path", b.path)("kind", b.kind)("session", b.session)("cwd", b.cwd, json::kOmitEmpty);
  r("name", b.name, json::kOmitEmpty)("onNotify", b.on_notify, json::kOmitEmpty)("source", b.source, json::kOmitEmpty);
  r("mark", b.mark, json::kOmitEmpty)("createdAt", b.created_at);
  return jsonkeep::JoinValue(r.Take(), b.extra, DecodeFields);
}

}  // namespace fernwick::sessionbind
