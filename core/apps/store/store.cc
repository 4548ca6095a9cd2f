#include "core/apps/store/store.h"

#include <algorithm>

#include "core/apps/store/ids.h"
#include "core/apps/store/paths.h"
#include "core/apps/store/private_write.h"
#include "core/apps/store/store_text.h"
#include "core/system/paths/case_fold.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"

namespace fernwick::pageapps {

namespace {

constexpr std::string_view kNoSuchApp = "pageapps: no such app";

bool SameFolded(const std::string& a, const std::string& b) {
  return pathrel::FoldCase(a) == pathrel::FoldCase(b);
}

}  // namespace

base::Status Store::WriteTextsLocked(const std::vector<std::string_view>& texts) const {
  std::string text = TRY(StoreText(texts, extra_));
  return WritePrivate(path_, text, base::WriteOptions{.fault_hook = fault_hook_});
}

base::Status Store::ReplaceAllLocked(std::vector<Record> apps) {
  std::vector<std::string> texts;
  texts.reserve(apps.size());
  for (const Record& r : apps) texts.push_back(TRY(RecordText(r)));
  TRY(WriteTextsLocked(std::vector<std::string_view>(texts.begin(), texts.end())));
  apps_ = std::move(apps);
  texts_ = std::move(texts);
  changes_.fetch_add(1, std::memory_order_release);
  return base::Ok();
}

base::Status Store::ReplaceOneLocked(size_t at, Record r) {
  std::string text = TRY(RecordText(r));
  std::vector<std::string_view> texts(texts_.begin(), texts_.end());
  if (at == texts.size()) texts.push_back(text);
  else texts[at] = text;
  TRY(WriteTextsLocked(texts));
  if (at == apps_.size()) {
    apps_.push_back(std::move(r));
    texts_.push_back(std::move(text));
  } else {
    apps_[at] = std::move(r);
    texts_[at] = std::move(text);
  }
  changes_.fetch_add(1, std::memory_order_release);
  return base::Ok();
}

ptrdiff_t Store::FindLocked(const std::string& id) const {
  for (size_t i = 0; i < apps_.size(); ++i) {
    if (apps_[i].id == id) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

base::Status Store::ChangeLocked(const std::string& id, const std::function<bool(Record&)>& change) {
  ptrdiff_t at = FindLocked(id);
  if (at < 0) return base::Fail(std::string(kNoSuchApp));
  Record r = apps_[at];
  if (!change(r)) return base::Ok();
  r.id = id;
  return ReplaceOneLocked(static_cast<size_t>(at), std::move(r));
}

std::vector<Record> Store::List() const {
  std::vector<std::pair<std::string, Record>> keyed;
  {
    std::lock_guard lk(mu_);
    keyed.reserve(apps_.size());
    for (const Record& r : apps_) keyed.emplace_back(pathrel::FoldCase(r.name), r);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Record> out;
  out.reserve(keyed.size());
  for (auto& [key, r] : keyed) out.push_back(std::move(r));
  return out;
}

std::optional<Record> Store::Get(const std::string& id) const {
  std::lock_guard lk(mu_);
  ptrdiff_t at = FindLocked(id);
  if (at < 0) return std::nullopt;
  return apps_[at];
}

std::optional<Record> Store::ForDocument(const std::string& path) const {
  std::lock_guard lk(mu_);
  for (const Record& r : apps_) {
    if (SameDocumentPath(r.document_path, path) && (r.windowless || LauncherPresent(r.launcher_path))) return r;
  }
  return std::nullopt;
}

std::vector<Record> Store::WithAddress(std::string_view address) const {
  std::vector<Record> out;
  if (address.empty()) return out;
  std::lock_guard lk(mu_);
  for (const Record& r : apps_) {
    if (base::EqualFold(r.address, address)) out.push_back(r);
  }
  return out;
}

std::vector<Record> Store::WithDocument(const std::string& path) const {
  std::vector<Record> out;
  std::lock_guard lk(mu_);
  for (const Record& r : apps_) {
    if (SameDocumentPath(r.document_path, path)) out.push_back(r);
  }
  return out;
}

std::vector<Record> Store::Matching(const std::function<bool(const Record&)>& pick) const {
  std::vector<std::pair<std::string, Record>> keyed;
  {
    std::lock_guard lk(mu_);
    for (const Record& r : apps_) {
      if (pick(r)) keyed.emplace_back(pathrel::FoldCase(r.name), r);
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Record> out;
  out.reserve(keyed.size());
  for (auto& [key, r] : keyed) out.push_back(std::move(r));
  return out;
}

bool Store::AddressTaken(std::string_view address) const {
  if (address.empty()) return false;
  std::lock_guard lk(mu_);
  for (const Record& r : apps_) {
    if (base::EqualFold(r.address, address)) return true;
  }
  return false;
}

std::optional<Record> Store::ByServiceName(const std::string& name) const { return ServiceNameTaken(name, ""); }

std::optional<Record> Store::ServiceNameTaken(const std::string& name, const std::string& except) const {
  std::lock_guard lk(mu_);
  for (const Record& r : apps_) {
    if (r.windowless && (except.empty() || r.id != except) && SameFolded(r.service_name, name)) return r;
  }
  return std::nullopt;
}

bool Store::NameTaken(const std::string& name, const std::string& except) const {
  std::lock_guard lk(mu_);
  return std::any_of(apps_.begin(), apps_.end(),
                     [&](const Record& r) { return r.id != except && SameFolded(r.name, name); });
}

base::Status Store::Put(Record r) {
  if (!ValidID(r.id)) return base::Failf("pageapps: bad id {}", base::Quote(r.id));
  std::lock_guard lk(mu_);
  ptrdiff_t at = FindLocked(r.id);
  return ReplaceOneLocked(at < 0 ? apps_.size() : static_cast<size_t>(at), std::move(r));
}

base::Result<Record> Store::Update(const std::string& id, const std::function<void(Record&)>& change) {
  std::lock_guard lk(mu_);
  TRY(ChangeLocked(id, [&](Record& r) {
    change(r);
    return true;
  }));
  return apps_[FindLocked(id)];
}

base::Status Store::Remove(const std::string& id) {
  std::lock_guard lk(mu_);
  std::vector<Record> apps = apps_;
  std::erase_if(apps, [&](const Record& r) { return r.id == id; });
  return ReplaceAllLocked(std::move(apps));
}

base::Status Store::Claim(const std::string& id) {
  std::lock_guard lk(mu_);
  return ChangeLocked(id, [](Record& r) {
    if (Yours(r.owner)) return true;  // written all the same
    r.owner = std::string(kYours);
    r.claimed = true;
    r.code.Accept(r.code.pending);
    r.code.pending.clear();
    r.code.reach.clear();
    return true;
  });
}

base::Result<LocateResult> Store::Locate(const std::string& id, const DropGrants& drop, const Pick& pick) {
  std::lock_guard lk(mu_);
  LocateResult result;
  base::Status dropped = base::Ok();
  TRY(ChangeLocked(id, [&](Record& r) {
    result.same = SameFile(r, pick);
    if (result.same) {
      result.owner = r.owner;
    } else {
      auto names = drop ? drop() : base::Result<std::vector<std::string>>{};
      if (!names) {
        dropped = base::Fail(names.error());
        return false;
      }
      result.dropped = std::move(*names);
      r.owner = pick.owner;
      r.claimed = pick.claimed;
      r.mark = pick.mark;
      r.code = CodeState{};
      r.code.Accept(pick.code);
      r.code.reach = pick.reach;
      result.owner = pick.owner;
    }
    r.document_path = pick.path;
    r.document_id = pick.document_id;
    if (!pick.bookmark.empty()) r.bookmark = pick.bookmark;
    if (!pick.folder_bookmark.empty()) r.folder_bookmark = pick.folder_bookmark;
    return true;
  }));
  TRY(dropped);
  return result;
}

std::vector<std::string> Store::Added() const {
  std::lock_guard lk(mu_);
  return added_;
}

void Store::SetFaultHookForTesting(std::function<base::Status(base::WriteStep)> hook) {
  std::lock_guard lk(mu_);
  fault_hook_ = std::move(hook);
}

}  // namespace fernwick::pageapps
