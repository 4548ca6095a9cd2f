#include "core/fernwick/session_bindings.h"

#include <chrono>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::fernwick {
namespace {

namespace fp = base::filepath;

constexpr size_t kFileLimit = 8 << 20;
constexpr size_t kMaxBindings = 4096;

// The bindings of file; none when it does not exist yet.
base::Result<json::Array> Load(const std::string& file) {
  auto text = base::ReadFileLimited(file, kFileLimit);
  if (!text) {
    if (text.error().Is(base::kNotExist)) return json::Array{};
    return std::unexpected(text.error());
  }
  auto v = TRY(json::Read(*text));
  const json::Value* list = v.IsObject() ? v.Find("bindings") : nullptr;
  if (!list || !list->IsArray()) return base::Fail("sessionbind: " + file + " holds no bindings list");
  return list->array();
}

base::Status Save(const std::string& file, json::Array list) {
  TRY(base::MkdirAll(fp::Dir(file), 0700));
  json::Value v = json::Value::MakeObject();
  v.Set("bindings", json::Value(std::move(list)));
  std::string text = TRY(json::Write(v));
  return base::WriteFileAtomic(file, text + "\n");
}

bool OfPath(const json::Value& b, const std::string& path) {
  return b.IsObject() && b["path"].StringOr("") == path;
}

}  // namespace

base::Result<SessionBinding> PutBinding(const std::string& file, const SessionBinding& b) {
  json::Array list = TRY(Load(file));
  std::erase_if(list, [&](const json::Value& v) { return OfPath(v, b.path); });
  if (list.size() >= kMaxBindings) return base::Fail("sessionbind: too many agent session links");
  json::Value v = json::Value::MakeObject();
  v.Set("path", b.path);
  v.Set("kind", b.kind);
  v.Set("session", b.session);
  v.Set("cwd", b.cwd);
  v.Set("name", b.name);
  v.Set("onNotify", b.on_notify);
  v.Set("mark", b.mark);
  v.Set("at", base::FormatRFC3339(std::chrono::system_clock::now()));
  list.push_back(std::move(v));
  TRY(Save(file, std::move(list)));
  return b;
}

base::Result<int> DeleteBindings(const std::string& file, const std::string& path) {
  json::Array list = TRY(Load(file));
  size_t before = list.size();
  std::erase_if(list, [&](const json::Value& v) { return OfPath(v, path); });
  int removed = static_cast<int>(before - list.size());
  if (removed > 0) TRY(Save(file, std::move(list)));
  return removed;
}

}  // namespace fernwick::fernwick
