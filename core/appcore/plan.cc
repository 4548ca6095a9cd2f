#include "core/appcore/plan.h"

#include <initializer_list>

#include "core/appcore/refusals.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"

namespace fernwick::appcore {
namespace {

// The arguments as an object whose keys are all among allowed; null and
// absent arguments are an empty object.
std::optional<json::Object> Args(const std::string& raw, std::initializer_list<std::string_view> allowed) {
  if (raw.empty()) return json::Object{};
  auto v = json::Read(raw);
  if (!v) return std::nullopt;
  if (v->IsNull()) return json::Object{};
  if (!v->IsObject()) return std::nullopt;
  for (const json::Member& m : v->object()) {
    bool known = false;
    for (std::string_view k : allowed) known = known || m.key == k;
    if (!known) return std::nullopt;
  }
  return v->object();
}

const json::Value* Member(const json::Object& o, std::string_view key) {
  for (const json::Member& m : o)
    if (m.key == key) return &m.value;
  return nullptr;
}

}  // namespace

std::expected<std::vector<Effect>, shellapi::Refusal> Plan(const shellapi::Action& action, std::string_view os,
                                                           int port, const std::vector<ReadAccess>& read_access,
                                                           const std::vector<FolderFact>& folders) {
  auto bad = [&](std::string_view field = "") {
    shellapi::Refusal r = Refuse("bad-arguments", os);
    r.field = std::string(field);
    return std::unexpected(r);
  };
  // A string member, or "" when absent; nothing when of another type.
  auto text = [](const json::Object& o, std::string_view key) -> std::optional<std::string> {
    const json::Value* v = Member(o, key);
    if (!v || v->IsNull()) return std::string();
    if (!v->IsString()) return std::nullopt;
    return v->string();
  };
  // A boolean member, or false when absent; nothing when of another type.
  auto flag = [](const json::Object& o, std::string_view key) -> std::optional<bool> {
    const json::Value* v = Member(o, key);
    if (!v || v->IsNull()) return false;
    if (!v->IsBool()) return std::nullopt;
    return v->bool_value();
  };
  // A list of strings, or empty when absent; nothing when of another type.
  auto words = [](const json::Object& o, std::string_view key) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> out;
    const json::Value* v = Member(o, key);
    if (!v || v->IsNull()) return out;
    if (!v->IsArray()) return std::nullopt;
    for (const json::Value& item : v->array()) {
      if (!item.IsString()) return std::nullopt;
      out.push_back(item.string());
    }
    return out;
  };
  // The listed folder named by "id".
  auto lookup = [&](const json::Object& o) -> std::expected<FolderFact, shellapi::Refusal> {
    auto id = text(o, "id");
    if (!id || id->empty()) {
      shellapi::Refusal r = Refuse("bad-arguments", os);
      r.field = "id";
      return std::unexpected(r);
    }
    for (const FolderFact& f : folders) {
      if (f.id == *id) return f;
    }
    shellapi::Refusal r = Refuse("no-such-folder", os);
    r.subject_id = *id;
    return std::unexpected(r);
  };
  Effect e;
  e.type = action.type;
  if (action.type == "host.quit") {
    auto args = Args(action.args, {"force"});
    if (!args) return bad();
    if (const json::Value* f = Member(*args, "force"); f && !f->IsNull()) {
      if (!f->IsBool()) return bad();
      e.force = f->bool_value();
    }
  } else if (action.type == "file.open" || action.type == "folder.trust") {
    auto args = action.type == "file.open" ? Args(action.args, {"path"})
                                           : Args(action.args, {"path", "acknowledged", "shared"});
    if (!args) return bad();
    auto path = text(*args, "path");
    if (!path) return bad();
    if (path->empty()) return bad("path");
    e.path = *path;
    if (action.type == "folder.trust") {
      auto acknowledged = words(*args, "acknowledged");
      if (!acknowledged) return bad("acknowledged");
      auto shared = flag(*args, "shared");
      if (!shared) return bad("shared");
      e.acknowledged = *acknowledged;
      e.shared = *shared;
    }
  } else if (action.type == "folder.merge" || action.type == "folder.stopTrusting") {
    auto args = action.type == "folder.merge" ? Args(action.args, {"id"})
                                              : Args(action.args, {"id", "force", "confirmed"});
    if (!args) return bad();
    auto folder = lookup(*args);
    if (!folder) return std::unexpected(folder.error());
    e.folder_id = folder->id;
    if (action.type == "folder.merge") {
      e.parent_id = folder->parent_id;
    } else {
      auto force = flag(*args, "force");
      if (!force) return bad("force");
      auto confirmed = flag(*args, "confirmed");
      if (!confirmed) return bad("confirmed");
      e.force = *force;
      e.confirmed = *confirmed;
    }
  } else if (action.type == "folder.relink") {
    auto args = Args(action.args, {"id", "path", "acknowledged"});
    if (!args) return bad();
    auto folder = lookup(*args);
    if (!folder) return std::unexpected(folder.error());
    auto path = text(*args, "path");
    if (!path) return bad();
    if (path->empty()) return bad("path");
    auto acknowledged = words(*args, "acknowledged");
    if (!acknowledged) return bad("acknowledged");
    e.folder_id = folder->id;
    e.path = *path;
    e.acknowledged = *acknowledged;
  } else if (action.type == "document.open") {
    auto args = Args(action.args, {"id"});
    if (!args) return bad();
    auto id = text(*args, "id");
    if (!id) return bad();
    if (id->empty()) return bad("id");
    e.document_id = *id;
  } else if (action.type == "host.setPort") {
    auto args = Args(action.args, {"port", "confirmed"});
    if (!args) return bad();
    int64_t wanted = 0;  // an absent port is 0
    if (const json::Value* p = Member(*args, "port"); p && !p->IsNull()) {
      if (!p->IsNumber()) return bad("port");
      auto n = p->AsInt();
      // Out of range however large: a fraction or a huge number is no port.
      wanted = n ? *n : -1;
    }
    if (const json::Value* c = Member(*args, "confirmed"); c && !c->IsNull()) {
      if (!c->IsBool()) return bad("confirmed");
      e.confirmed = c->bool_value();
    }
    auto refuse = [&](std::string_view code) {
      shellapi::Refusal r = Refuse(code, os);
      r.field = "port";
      return std::unexpected(r);
    };
    if (wanted < 1024 || wanted > 65535) return refuse("port-invalid");
    if (wanted == port) return refuse("port-same");
    e.port = static_cast<int>(wanted);
  } else if (action.type == "readAccess.remove") {
    auto args = Args(action.args, {"id"});
    if (!args) return bad();
    auto id = text(*args, "id");
    if (!id) return bad();
    if (id->empty()) return bad("id");
    bool listed = false;
    for (const ReadAccess& row : read_access) listed = listed || row.id == *id;
    if (!listed) return std::unexpected(Refuse("no-such-folder", os));
    e.id = *id;
  } else if (action.type == "update.check") {
    if (!Args(action.args, {})) return bad();
  } else if (action.type == "dashboard.open") {
    auto args = Args(action.args, {"route"});
    if (!args) return bad();
    auto route = text(*args, "route");
    if (!route) return bad("route");
    e.route = *route;
  } else {
    return std::unexpected(Refuse("unknown-action", os));
  }
  return std::vector<Effect>{e};
}

}  // namespace fernwick::appcore
