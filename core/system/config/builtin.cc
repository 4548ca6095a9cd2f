// Built-in program grants and the AI-edit engine settings.
#include <algorithm>

#include "lib/base/strings.h"
#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr size_t kMaxBuiltinDocuments = 512;
constexpr size_t kMaxModelBytes = 100;
constexpr std::string_view kBadModel = "a model name is one word of at most 100 characters";

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::vector<std::string> Sorted(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace

BuiltinProgram& Config::BuiltinRecordLocked(const std::string& name) {
  auto it = rec_.BuiltinPrograms.find(name);
  if (it == rec_.BuiltinPrograms.end()) {
    BuiltinProgram fresh;
    fresh.On = true;
    it = rec_.BuiltinPrograms.emplace(name, std::move(fresh)).first;
  }
  return it->second;
}

bool Config::BuiltinOn(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  return it == rec_.BuiltinPrograms.end() || it->second.On;
}

void Config::SetBuiltinOn(const std::string& name, bool on) {
  std::lock_guard lock(mu_);
  BuiltinRecordLocked(name).On = on;
}

bool Config::BuiltinAllTrusted(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  return it != rec_.BuiltinPrograms.end() && it->second.AllTrusted;
}

void Config::SetBuiltinAllTrusted(const std::string& name, bool on) {
  std::lock_guard lock(mu_);
  BuiltinRecordLocked(name).AllTrusted = on;
}

bool Config::BuiltinAllowed(const std::string& name, const std::string& doc) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  return it != rec_.BuiltinPrograms.end() && Contains(it->second.Documents, doc);
}

bool Config::BuiltinRemoved(const std::string& name, const std::string& doc) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  return it != rec_.BuiltinPrograms.end() && Contains(it->second.Removed, doc);
}

std::vector<std::string> Config::BuiltinDocuments(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  return it == rec_.BuiltinPrograms.end() ? std::vector<std::string>{} : Sorted(it->second.Documents);
}

std::vector<std::string> Config::BuiltinRemovedDocuments(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  return it == rec_.BuiltinPrograms.end() ? std::vector<std::string>{} : Sorted(it->second.Removed);
}

void Config::AllowBuiltin(const std::string& name, const std::string& doc) {
  std::lock_guard lock(mu_);
  BuiltinProgram& b = BuiltinRecordLocked(name);
  if (Contains(b.Documents, doc)) return;
  if (b.Documents.size() >= kMaxBuiltinDocuments) b.Documents.erase(b.Documents.begin());
  b.Documents.push_back(doc);
  std::erase(b.Removed, doc);
}

namespace {

// Moves the documents matching `take` from Documents to the end of Removed
// (once each), keeps the newest 512 removed, and returns those taken away.
template <typename Pred>
std::vector<std::string> TakeAway(BuiltinProgram& b, Pred take) {
  std::vector<std::string> taken, rest;
  for (auto& d : b.Documents) (take(d) ? taken : rest).push_back(std::move(d));
  b.Documents = std::move(rest);
  for (const auto& d : taken) {
    if (!Contains(b.Removed, d)) b.Removed.push_back(d);
  }
  if (b.Removed.size() > kMaxBuiltinDocuments) {
    b.Removed.erase(b.Removed.begin(), b.Removed.end() - kMaxBuiltinDocuments);
  }
  return taken;
}

}  // namespace

std::vector<std::string> Config::ForgetBuiltin(const std::string& name, const std::string& doc) {
  std::lock_guard lock(mu_);
  if (doc.empty()) return {};
  auto it = rec_.BuiltinPrograms.find(name);
  if (it == rec_.BuiltinPrograms.end()) return {};
  return TakeAway(it->second, [&](const std::string& d) { return d == doc; });
}

std::vector<std::string> Config::ForgetBuiltinAll(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  if (it == rec_.BuiltinPrograms.end()) return {};
  it->second.AllTrusted = false;
  return TakeAway(it->second, [](const std::string&) { return true; });
}

void Config::AskBuiltinAgain(const std::string& name, const std::string& doc) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  if (it == rec_.BuiltinPrograms.end()) return;
  if (doc.empty()) {
    it->second.Removed.clear();
  } else {
    std::erase(it->second.Removed, doc);
  }
}

std::optional<BuiltinProgram> Config::BuiltinGrant(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = rec_.BuiltinPrograms.find(name);
  if (it == rec_.BuiltinPrograms.end()) return std::nullopt;
  return it->second;
}

void Config::RestoreBuiltin(const std::string& name, BuiltinProgram record) {
  std::lock_guard lock(mu_);
  BuiltinRecordLocked(name) = std::move(record);
}

// ---- AI-edit engine settings ----

std::map<std::string, std::string> Config::AIEditModels() {
  std::lock_guard lock(mu_);
  return rec_.AIEdit ? rec_.AIEdit->Models : std::map<std::string, std::string>{};
}

std::map<std::string, std::string> Config::AIEditEfforts() {
  std::lock_guard lock(mu_);
  return rec_.AIEdit ? rec_.AIEdit->Efforts : std::map<std::string, std::string>{};
}

base::Status Config::SetAIEditModel(const std::string& engine, const std::string& model) {
  std::string m = base::TrimSpace(model);
  bool bad = m.size() > kMaxModelBytes ||
             std::any_of(m.begin(), m.end(), [](char c) {
               auto u = static_cast<unsigned char>(c);
               return u <= 32 || u == 127;
             });
  if (bad) return base::Fail(std::string(kBadModel));
  std::lock_guard lock(mu_);
  auto& models = AIEditLocked().Models;
  if (m.empty()) {
    models.erase(engine);
  } else {
    models[engine] = m;
  }
  return base::Ok();
}

void Config::SetAIEditEffort(const std::string& engine, const std::string& effort) {
  std::lock_guard lock(mu_);
  auto& efforts = AIEditLocked().Efforts;
  if (effort.empty()) {
    efforts.erase(engine);
  } else {
    efforts[engine] = effort;
  }
}

void Config::SetAIEditDefault(const std::string& engine) {
  std::lock_guard lock(mu_);
  AIEditLocked().Default = engine;
}

std::optional<std::vector<std::string>> Config::SetAIEditEngine(const std::string& engine,
                                                                std::optional<std::vector<std::string>> words) {
  std::lock_guard lock(mu_);
  auto& engines = AIEditLocked().Engines;
  std::optional<std::vector<std::string>> before;
  if (auto it = engines.find(engine); it != engines.end()) before = std::move(it->second);
  engines[engine] = std::move(words);
  return before;
}

}  // namespace fernwick::config
