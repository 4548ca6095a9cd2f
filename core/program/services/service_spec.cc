#include "core/program/services/service_spec.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/service_script.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/headless/texts.h"
#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/still_files.h"
#include "lib/base/strings.h"

namespace fernwick::svchost {

namespace {

using svcrun::ServiceError;

// What a service's run description takes from its file: its declaration, service code
// hash and service code.
struct FileFacts {
  std::optional<pageapps::Declaration> decl;
  std::string hash;
  std::optional<std::string> code;
  // The provides block as the store keeps it (ToJson), when declared: a
  // record holding exactly this needs no decoding to be found unchanged.
  std::optional<json::Value> provides_json;
};

// The facts of the files read last, by path, read again only when a file's
// identity, size or modification or change time changed: a service called
// often is not read and hashed again for every call. A file changed within
// 2 seconds of its reading is not kept (two writes in one tick of the file
// system's clock would look the same). At most kMaxFiles are kept. A file
// found unchanged is watched (base::StillFiles): while nothing on its way
// changes, the next call looks at a descriptor held on it, not its path
// (the process's StillFiles, shared with the caches of a caller's files).
class FactsCache {
 public:
  static constexpr size_t kMaxFiles = 256;
  // The facts kept of path when it is watched still: no status call, no reading.
  std::shared_ptr<const FileFacts> Known(const std::string& path, base::StillLook* look) {
    if (!still_.Still(path, look)) return nullptr;
    std::lock_guard lk(mu_);
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : it->second.second;
  }

  std::optional<std::shared_ptr<const FileFacts>> Get(const std::string& path) {
    if (still_.Still(path)) {
      std::lock_guard lk(mu_);
      if (auto it = files_.find(path); it != files_.end()) return it->second.second;
    }
    auto info = base::Stat(path);
    if (!info || !info->is_regular) return std::nullopt;
    std::optional<std::shared_ptr<const FileFacts>> kept;
    {
      std::lock_guard lk(mu_);
      auto it = files_.find(path);
      if (it != files_.end() && base::SameFileStatus(it->second.first, *info)) kept = it->second.second;
    }
    if (kept) {
      still_.Watch(path, *info);
      return kept;
    }
    auto bytes = base::ReadFileLimited(path, pageapps::kMaxDocumentBytes);
    if (!bytes) return std::nullopt;
    auto facts = std::make_shared<FileFacts>();
    facts->decl = pageapps::ParseDeclaration(*bytes);
    facts->hash = pageapps::ServiceCodeHash(*bytes);
    if (!facts->hash.empty()) facts->code = pageapps::ExtractServiceScript(*bytes);
    if (facts->decl && facts->decl->provides) facts->provides_json = pageapps::ToJson(*facts->decl->provides);
    const auto now = std::chrono::system_clock::now();
    if (now - info->mtime < std::chrono::seconds(2) || now - info->ctime < std::chrono::seconds(2)) return facts;
    std::lock_guard lk(mu_);
    if (files_.size() >= kMaxFiles && !files_.contains(path)) files_.clear();
    files_[path] = {*info, facts};
    return facts;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::pair<base::FileInfo, std::shared_ptr<const FileFacts>>> files_;
  base::StillFiles& still_ = base::StillFiles::Shared();
};

FactsCache& TheFacts() {
  static FactsCache* cache = new FactsCache();  // kept until exit: specs may be built during shutdown
  return *cache;
}

// The provides block the record keeps, when it reads as one.
std::optional<pageapps::ServiceSpec> Recorded(const pageapps::Record& r) {
  if (!r.provides) return std::nullopt;
  pageapps::ServiceSpec s;
  if (!pageapps::FromJson(*r.provides, &s, json::DecodeOptions{})) return std::nullopt;
  return s;
}

}  // namespace

std::shared_ptr<const svcrun::Spec> SpecMemo::Find(const void* facts) const {
  std::lock_guard lk(mu_);
  return facts_.get() == facts ? spec_ : nullptr;
}

void SpecMemo::Keep(std::shared_ptr<const void> facts, std::shared_ptr<const svcrun::Spec> spec) {
  std::lock_guard lk(mu_);
  facts_ = std::move(facts);
  spec_ = std::move(spec);
}

base::Result<std::shared_ptr<const svcrun::Spec>> SharedServiceSpecFor(hoststate::App& a, const pageapps::Record& r,
                                                                       SpecMemo* memo) {
  if (!r.IsService() || !r.provides)
    return std::unexpected(ServiceError(svcrun::kNotInstalled, "This app is not a background service."));
  if (r.owner != pageapps::kYours)
    return std::unexpected(
        ServiceError("caller_untrusted", "Only HTML files you made or claimed can run as background services."));
  const bool pending = !r.code.pending.empty();
  if (pending && a.rt->cfg->SharedOn(r.document_path, [](const std::string& p) { return platform::DirIdentity(p); }))
    return std::unexpected(ServiceError(
        svcrun::kCodeChanged, "This service's code changed and needs your confirmation before running again."));
  auto got = TheFacts().Get(r.document_path);
  if (!got) return std::unexpected(ServiceError(svcrun::kNotInstalled, "The service's HTML file is missing."));
  const std::shared_ptr<const FileFacts>& facts = *got;
  // What the memo keeps passed every check below once, and they depend
  // only on the record and the facts.
  if (memo) {
    if (auto kept = memo->Find(facts.get())) return kept;
  }
  const std::optional<pageapps::Declaration>& decl = facts->decl;
  if (!decl || !decl->window.none || !decl->provides || !base::EqualFold(decl->provides->name, r.service_name))
    return std::unexpected(
        ServiceError(svcrun::kNotInstalled, "The service's HTML file no longer declares this service."));
  const std::optional<std::string>& code = facts->code;
  if (!code)
    return std::unexpected(ServiceError(pending ? svcrun::kCodeChanged : svcrun::kNotInstalled,
                                        "The service's HTML file has no service code."));
  const pageapps::ServiceSpec& declared = *decl->provides;
  auto spec = std::make_shared<svcrun::Spec>(svcrun::Spec{.id = r.id,
                                                          .name = r.service_name,
                                                          .code_hash = facts->hash,
                                                          .code = *code,
                                                          .ops = declared.ops,
                                                          .powers = decl->Powers(),
                                                          .keep_running = declared.keep_running});
  if (declared.idle_ms > 0) spec->idle_timeout = std::chrono::milliseconds(declared.idle_ms);
  const bool recorded_as_is = facts->provides_json && r.provides && *r.provides == *facts->provides_json;
  if (!pending && !recorded_as_is && Recorded(r) != declared) {
    auto st = a.apps->stores().apps->Update(r.id, [&](pageapps::Record& now) { now.provides = pageapps::ToJson(declared); });
    if (!st) a.Logf("Headless services: could not record what {} provides now: {}", r.name, st.error().message());
    return spec;  // the record kept with the memo is not the store's any more
  }
  if (memo) memo->Keep(facts, spec);
  return spec;
}

std::shared_ptr<const svcrun::Spec> KnownServiceSpecFor(const pageapps::Record& r, const SpecMemo& memo,
                                                         base::StillLook* look) {
  if (!r.IsService() || !r.provides || r.owner != pageapps::kYours || !r.code.pending.empty()) return nullptr;
  std::shared_ptr<const FileFacts> facts = TheFacts().Known(r.document_path, look);
  return facts ? memo.Find(facts.get()) : nullptr;
}

base::Result<svcrun::Spec> ServiceSpecFor(hoststate::App& a, const pageapps::Record& r) {
  return *TRY(SharedServiceSpecFor(a, r, nullptr));
}

}  // namespace fernwick::svchost
