#include "core/agents/turns/handles.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"

namespace fernwick::agentturns {
namespace {

using Table = std::map<std::string, HandleEntry>;  // by handle

struct Tables {
  std::mutex mu;
  std::map<std::string, Table> by_file;
  std::deque<std::string> order;  // least recently minted first
};

Tables& Shared() {
  static Tables* t = new Tables;
  return *t;
}

std::string NewHandle() {
  auto bytes = base::SecureRandomBytes(8);
  return bytes ? "s_" + base::HexEncode(*bytes) : "s_" + std::string(16, '0');
}

bool ValidHandle(std::string_view h) { return h.size() == 18 && h.substr(0, 2) == "s_" && base::IsLowerHex(h.substr(2), 16); }

std::string FolderOf(const std::string& cwd) {
  if (cwd.empty() || cwd == "." || cwd == "/") return {};
  return base::filepath::Base(cwd);
}

json::Value OptionJson(const SessionOption& o) {
  json::Value v = json::Value::MakeObject();
  v.Set("handle", o.handle);
  v.Set("kind", o.kind);
  v.Set("label", o.label);
  if (!o.folder.empty()) v.Set("folder", o.folder);
  v.Set("live", o.live);
  v.Set("busy", o.busy);
  return v;
}

}  // namespace

std::string LabelFor(const sessions::Session& s) {
  std::string name = base::TrimSpace(s.name);
  if (name.empty()) name = std::string(sessions::LabelFor(s.kind));
  return sessions::ClampRunes(name, kMaxLabel);
}

json::Value ToJson(const ListResult& r) {
  json::Value v = json::Value::MakeObject();
  v.Set("enabled", r.enabled);
  v.Set("bound", r.bound ? OptionJson(*r.bound) : json::Value(nullptr));
  json::Value list = json::Value::MakeArray();
  for (const SessionOption& o : r.sessions) list.Append(OptionJson(o));
  v.Set("sessions", std::move(list));
  return v;
}

ListResult MintHandles(const std::string& file, const std::optional<sessions::Session>& bound,
                       const std::vector<sessions::Session>& list) {
  std::string key = base::filepath::Clean(file);
  std::map<std::string, std::string> previous;  // kind:id -> handle
  {
    Tables& t = Shared();
    std::lock_guard lk(t.mu);
    if (auto it = t.by_file.find(key); it != t.by_file.end()) {
      for (const auto& [handle, e] : it->second) previous[e.kind + ":" + e.session_id] = handle;
    }
  }
  Table table;
  std::map<std::string, std::string> given;
  std::vector<std::string> taken;
  ListResult out;
  out.enabled = true;
  auto mint = [&](const sessions::Session& s) {
    std::string id = s.kind + ":" + s.id;
    std::string handle;
    if (auto g = given.find(id); g != given.end()) {
      handle = g->second;
    } else if (auto p = previous.find(id);
               p != previous.end() && std::find(taken.begin(), taken.end(), p->second) == taken.end()) {
      handle = p->second;
    } else {
      // A repeated handle (the random source failing twice) is given once.
      for (int tries = 0; tries < 8; ++tries) {
        handle = NewHandle();
        if (!table.contains(handle) && std::find(taken.begin(), taken.end(), handle) == taken.end()) break;
      }
    }
    given[id] = handle;
    taken.push_back(handle);
    HandleEntry e{handle, s.kind, s.id, LabelFor(s), FolderOf(s.cwd), s.cwd, s.live, s.busy};
    table[handle] = e;
    return SessionOption{handle, s.kind, e.label, e.folder, s.live, s.busy};
  };
  if (bound) out.bound = mint(*bound);
  for (const sessions::Session& s : list) out.sessions.push_back(mint(s));

  Tables& t = Shared();
  std::lock_guard lk(t.mu);
  t.by_file[key] = std::move(table);
  std::erase(t.order, key);
  t.order.push_back(key);
  while (t.order.size() > kMaxHandleFiles) {
    t.by_file.erase(t.order.front());
    t.order.pop_front();
  }
  return out;
}

std::optional<HandleEntry> ResolveHandle(const std::string& file, const std::string& handle) {
  if (!ValidHandle(handle)) return std::nullopt;
  Tables& t = Shared();
  std::lock_guard lk(t.mu);
  auto f = t.by_file.find(base::filepath::Clean(file));
  if (f == t.by_file.end()) return std::nullopt;
  auto e = f->second.find(handle);
  if (e == f->second.end()) return std::nullopt;
  return e->second;
}

std::string NewTurnID() {
  auto bytes = base::SecureRandomBytes(12);
  return bytes ? "turn_" + base::HexEncode(*bytes) : std::string();
}

bool ValidTurnID(std::string_view id) {
  if (id.substr(0, 5) != "turn_") return false;
  std::string_view hex = id.substr(5);
  return hex.size() >= 16 && hex.size() <= 32 && base::IsLowerHex(hex, hex.size());
}

}  // namespace fernwick::agentturns
