#include "core/apps/store/grants.h"

#include <algorithm>

#include "core/apps/store/grants_files.h"
#include "core/apps/store/private_write.h"
#include "core/apps/store/store.h"
#include "core/shared/json_extras/versioned.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

void AddRow(std::vector<Grant>& rows, Grant g) {
  std::erase_if(rows, [&](const Grant& old) { return Supersedes(g, old); });
  rows.push_back(std::move(g));
}

base::Result<std::unique_ptr<Grants>> Grants::Open(const std::string& config_dir, const Store& apps) {
  std::unique_ptr<Grants> g(new Grants());
  g->config_dir_ = config_dir;
  g->path_ = fp::Join(config_dir, "apps", kGrantsFile);
  g->v1_path_ = fp::Join(config_dir, "apps", kGrantsV1File);
  SweepLeftovers(g->path_);
  auto bytes = base::ReadFile(g->path_);
  if (!bytes) {
    if (!bytes.error().Is(base::kNotExist)) return base::Fail(bytes.error());
    TRY(g->MigrateV1Locked([](const std::string&) { return true; }));
    if (!base::Exists(g->path_)) TRY(g->WriteLocked({}));
  } else {
    GrantsFile file;
    auto extra = jsonkeep::Read(*bytes, kGrantsVersion, &file);
    if (!extra) return base::FailWrap("pageapps: " + g->path_, extra.error());
    g->extra_ = std::move(*extra);
    for (Grant& row : file.grants) {
      row.power = StoredPower(row.power);
      if (Usable(row)) g->rows_.push_back(std::move(row));
    }
  }
  std::vector<std::string> added = apps.Added();
  if (!added.empty()) {
    (void)g->MigrateV1Locked([&](const std::string& id) {
      return std::find(added.begin(), added.end(), id) != added.end() &&
             std::none_of(g->rows_.begin(), g->rows_.end(), [&](const Grant& r) { return r.app_id == id; });
    });
  }
  return g;
}

base::Status Grants::WriteLocked(const std::vector<Grant>& rows) const {
  GrantsFile file{rows};
  std::string text = TRY(jsonkeep::Write(file, kGrantsVersion, kGrantsVersion, extra_));
  return WritePrivate(path_, text, base::WriteOptions{.fault_hook = fault_hook_});
}

std::vector<Grant> Grants::Rows(const std::string& app_id) const {
  std::lock_guard lk(mu_);
  std::vector<Grant> out;
  for (const Grant& g : rows_) {
    if (g.app_id == app_id) out.push_back(g);
  }
  return out;
}

std::map<std::string, std::vector<Grant>> Grants::RowsByApp() const {
  std::lock_guard lk(mu_);
  std::map<std::string, std::vector<Grant>> out;
  for (const Grant& g : rows_) out[g.app_id].push_back(g);
  return out;
}

base::Status Grants::Answer(const Record& app, const std::string& power, const std::string& scope,
                            const std::string& answer, bool typed, const std::string& code) {
  Grant g = Grant::Of(app.id, power, scope, answer);
  g.typed = typed;
  g.code = code;
  g.at = Stamp::UTC(std::chrono::system_clock::now());
  return Put(std::move(g));
}

base::Status Grants::Put(Grant g) {
  g.power = StoredPower(g.power);
  if (!Usable(g)) return base::Fail("pageapps: bad grant " + Describe(g));
  if (g.answer == kNever) {
    g.code.clear();
    g.typed = false;
    g.root.reset();
  }
  if (!g.at.set) g.at = Stamp::UTC(std::chrono::system_clock::now());
  std::lock_guard lk(mu_);
  std::vector<Grant> rows = rows_;
  AddRow(rows, std::move(g));
  TRY(WriteLocked(rows));
  rows_ = std::move(rows);
  return base::Ok();
}

base::Result<std::vector<Grant>> Grants::Delete(const std::function<bool(const Grant&)>& match) {
  std::lock_guard lk(mu_);
  std::vector<Grant> kept, removed;
  for (const Grant& g : rows_) (match(g) ? removed : kept).push_back(g);
  if (removed.empty()) return removed;
  TRY(WriteLocked(kept));
  rows_ = std::move(kept);
  return removed;
}

base::Result<std::vector<std::string>> Grants::DropForNewFile(const std::string& app_id) {
  auto removed = TRY(Delete([&](const Grant& g) {
    return g.app_id == app_id && g.answer == kAllow &&
           (g.power == "full-access" || g.power == "files" || g.power == "clipboard-read");
  }));
  std::vector<std::string> powers;
  for (const Grant& g : removed) powers.push_back(g.power);
  std::sort(powers.begin(), powers.end());
  powers.erase(std::unique(powers.begin(), powers.end()), powers.end());
  return powers;
}

void Grants::SetFaultHookForTesting(std::function<base::Status(base::WriteStep)> hook) {
  std::lock_guard lk(mu_);
  fault_hook_ = std::move(hook);
}

}  // namespace fernwick::pageapps
