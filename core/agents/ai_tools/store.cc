#include "core/agents/ai_tools/store.h"

#include <algorithm>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::aitools {
namespace fp = base::filepath;

namespace {

constexpr char kChecks[] = "checks";
constexpr char kFolders[] = "folders";
// A record file is small; anything larger is not one.
constexpr size_t kMaxCheckRecord = 1 << 20;

std::string Time(base::SysTime t) { return base::FormatRFC3339Nano(t); }

base::SysTime ReadTime(const json::Value& v) {
  auto t = base::ParseRFC3339(v.StringOr(""));
  return t ? *t : base::SysTime{};
}

std::string EncodeCheck(const CheckRecord& r) {
  json::Value o = json::Value::MakeObject();
  o.Set("agent", r.agent);
  o.Set("version", r.version);
  o.Set("level", r.level);
  o.Set("test", r.test);
  o.Set("program", r.program);
  o.Set("passed", r.passed);
  if (!r.leaked.empty()) {
    json::Value list = json::Value::MakeArray();
    for (const std::string& l : r.leaked) list.Append(l);
    o.Set("leaked", std::move(list));
  }
  o.Set("at", Time(r.at));
  return json::Write(o).value_or("{}");
}

std::optional<CheckRecord> DecodeCheck(std::string_view bytes) {
  auto v = json::Read(bytes);
  if (!v || !v->IsObject()) return std::nullopt;
  CheckRecord r;
  r.agent = (*v)["agent"].StringOr("");
  r.version = (*v)["version"].StringOr("");
  r.level = (*v)["level"].StringOr("");
  r.test = static_cast<int>((*v)["test"].IntOr(0));
  r.program = (*v)["program"].StringOr("");
  r.passed = (*v)["passed"].BoolOr(false);
  if ((*v)["leaked"].IsArray()) {
    for (const json::Value& l : (*v)["leaked"].array()) r.leaked.emplace_back(l.StringOr(""));
  }
  r.at = ReadTime((*v)["at"]);
  return r;
}

std::string EncodeFolder(const FolderRecord& r) {
  json::Value o = json::Value::MakeObject();
  o.Set("document", r.document);
  o.Set("folder", r.folder);
  if (!r.identity.empty()) o.Set("identity", r.identity);
  if (!r.level.empty()) o.Set("level", r.level);
  o.Set("at", Time(r.at));
  return json::Write(o).value_or("{}");
}

std::optional<FolderRecord> DecodeFolder(std::string_view bytes) {
  auto v = json::Read(bytes);
  if (!v || !v->IsObject()) return std::nullopt;
  FolderRecord r;
  r.document = (*v)["document"].StringOr("");
  r.folder = (*v)["folder"].StringOr("");
  r.identity = (*v)["identity"].StringOr("");
  r.level = (*v)["level"].StringOr("");
  r.at = ReadTime((*v)["at"]);
  return r;
}

}  // namespace

std::string RecordKey(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += fmt::format("{}:{},", p.size(), p);
  return base::Sha256Hex(text).substr(0, 40) + ".json";
}

base::Result<Store> Store::Open(const std::string& dir) {
  for (const char* sub : {kChecks, kFolders}) {
    const std::string path = fp::Join(dir, sub);
    TRY_WRAP(base::MkdirAll(path, 0700), "aitools");
  }
  return Store(dir);
}

base::Status Store::Write(const std::string& sub, const std::string& name, const std::string& bytes) const {
  const std::string folder = fp::Join(dir_, sub);
  std::string tmp = TRY_WRAP(base::CreateTempFile(folder, ".tmp-", bytes, 0600), "aitools");
  if (auto st = base::Rename(tmp, fp::Join(folder, name)); !st) {
    (void)base::Remove(tmp);
    return base::FailWrap("aitools", st.error());
  }
  return base::Ok();
}

std::vector<std::string> Store::ReadAll(const std::string& sub) const {
  std::vector<std::string> out;
  const std::string folder = fp::Join(dir_, sub);
  auto entries = base::ListDir(folder);
  if (!entries) return out;
  for (const base::DirEntry& e : *entries) {
    if (e.is_dir || fp::Ext(e.name) != ".json") continue;
    if (auto bytes = base::ReadFileLimited(fp::Join(folder, e.name), kMaxCheckRecord)) out.push_back(std::move(*bytes));
  }
  return out;
}

std::pair<CheckRecord, bool> Store::Check(const std::string& agent, const std::string& version,
                                          const std::string& level) const {
  auto bytes = base::ReadFileLimited(fp::Join(dir_, kChecks, RecordKey({agent, version, level})), kMaxCheckRecord);
  if (!bytes) return {};
  auto r = DecodeCheck(*bytes);
  if (!r) return {};
  bool current = r->agent == agent && r->version == version && r->level == level && r->test == kCurrentTest;
  return {std::move(*r), current};
}

base::Status Store::SetCheck(const CheckRecord& r) const {
  return Write(kChecks, RecordKey({r.agent, r.version, r.level}), EncodeCheck(r));
}

std::vector<CheckRecord> Store::Checks() const {
  std::vector<CheckRecord> out;
  for (const std::string& bytes : ReadAll(kChecks)) {
    if (auto r = DecodeCheck(bytes)) out.push_back(std::move(*r));
  }
  std::stable_sort(out.begin(), out.end(), [](const CheckRecord& a, const CheckRecord& b) { return a.at > b.at; });
  return out;
}

std::pair<FolderRecord, bool> Store::Folder(const std::string& document) const {
  auto bytes = base::ReadFileLimited(fp::Join(dir_, kFolders, RecordKey({document})), kMaxCheckRecord);
  if (!bytes) return {};
  auto r = DecodeFolder(*bytes);
  if (!r) return {};
  bool found = r->document == document && !r->folder.empty();
  return {std::move(*r), found};
}

base::Status Store::SetFolder(const FolderRecord& r) const {
  if (r.document.empty() || !r.folder.starts_with('/')) return base::Fail(std::string(kBadFolderRecord));
  return Write(kFolders, RecordKey({r.document}), EncodeFolder(r));
}

base::Status Store::ForgetFolder(const std::string& document) const {
  auto st = base::Remove(fp::Join(dir_, kFolders, RecordKey({document})));
  if (!st && !st.error().Is(base::kNotExist)) return base::FailWrap("aitools", st.error());
  return base::Ok();
}

std::vector<FolderRecord> Store::Folders() const {
  std::vector<FolderRecord> out;
  for (const std::string& bytes : ReadAll(kFolders)) {
    auto r = DecodeFolder(bytes);
    if (r && !r->folder.empty()) out.push_back(std::move(*r));
  }
  std::sort(out.begin(), out.end(), [](const FolderRecord& a, const FolderRecord& b) { return a.document < b.document; });
  return out;
}

}  // namespace fernwick::aitools
