// The settings record's file: finding it, loading it with its repair
// passes, and saving it (also held saves).
#include "core/system/config/config.h"

#include <cstdio>

#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "core/system/config/record_json.h"

namespace fernwick::config {

namespace {

constexpr std::string_view kFolderName = "fernwick";
constexpr std::string_view kConfigFile = "config.json";

// Sets the undecodable file aside under "<path>.corrupt-<secs>", or, when a
// copy of that name exists (a second corrupt file within one second), under
// "<path>.corrupt-<secs>-<n>" with the first free n from 2: an earlier copy
// is never replaced (the rename itself refuses a taken name), and the
// folder is synced after.
base::Result<std::string> SetAside(const std::string& path, int64_t secs) {
  return base::SetAside(path, fmt::format(".corrupt-{}", secs));
}

// A crash in the middle of a save leaves its temporary file beside the
// record; the next load removes it.
void SweepLeftovers(const std::string& path) {
  auto removed = base::RemoveWriteLeftovers(path);
  if (!removed) {
    fmt::print(stderr, "[fernwick] Could not remove the leftovers of an interrupted save of {}: {}\n", path,
               removed.error().message());
  } else if (!removed->empty()) {
    fmt::print(stderr, "[fernwick] Removed {} leftover(s) of an interrupted save of {}\n", removed->size(), path);
  }
}

}  // namespace

base::Result<std::string> BaseDir() {
  auto base = base::ConfigBaseDir(kConfigBaseEnv);
  if (!base) return base::FailWrap("cannot determine config directory", std::move(base).error());
  auto abs = base::filepath::Abs(*base);
  if (!abs) return base::FailWrap("cannot determine config directory", std::move(abs).error());
  return *abs;
}

base::Result<std::string> Dir() {
  std::string base = TRY(BaseDir());
  return base::filepath::Join(base, kFolderName);
}

base::Result<std::string> Path() {
  std::string dir = TRY(Dir());
  return base::filepath::Join(dir, kConfigFile);
}

base::Status EnsureDir() {
  std::string dir = TRY(Dir());
  return base::MkdirAll(dir, 0755);
}

base::Result<Loaded> Load(IdentityFunc identity) {
  std::string base = TRY(BaseDir());
  return LoadFrom(base, std::move(identity));
}

Config::Config(std::string base_dir, LoadOptions opts)
    : base_dir_(std::move(base_dir)),
      clock_(opts.clock ? opts.clock : &base::SystemClock()),
      random_(std::move(opts.random)),
      write_fault_(std::move(opts.write_fault)) {
  if (!random_) random_ = [](size_t n) -> base::Result<std::string> { return base::RandomBytes(n); };
}

base::Result<Loaded> LoadFrom(const std::string& base_dir, IdentityFunc identity, LoadOptions opts) {
  base::Clock* clock = opts.clock ? opts.clock : &base::SystemClock();
  Loaded out;
  out.config.reset(new Config(base_dir, std::move(opts)));
  Config& c = *out.config;
  std::string path = c.FilePath();
  SweepLeftovers(path);
  SweepLeftovers(c.TeamFoldersPath());

  auto bytes = base::ReadFile(path);
  if (!bytes) {
    if (!bytes.error().Is(base::kNotExist)) return base::Fail(std::move(bytes).error());
    c.rec_.StartOnLogin = true;
    out.result.FreshInstall = true;
    return out;
  }

  auto rec = DecodeRecord(*bytes);
  if (!rec) {
    int64_t secs = base::UnixSeconds(clock->Now());
    auto aside = SetAside(path, secs);
    if (aside) {
      fmt::print(stderr, "[fernwick] config.json is corrupt ({}); saved it as {} and starting from defaults\n",
                 rec.error().message(), *aside);
    } else {
      fmt::print(stderr, "[fernwick] config.json is corrupt ({}) and could not be set aside ({}), using defaults\n",
                 rec.error().message(), aside.error().message());
    }
    std::fflush(stderr);
    return out;
  }
  if (auto v = json::Read(*bytes); v && v->IsObject()) {
    const json::Value* port = v->Find("port");
    if (port && !port->IsNull() && (rec->ListenPort < 1 || rec->ListenPort > 65535)) {
      return base::Fail(fmt::format("config: \"port\" in {} is {}, but a port is 1 to 65535 (leave \"port\" out "
                                    "and Fernwick chooses one)",
                                    path, rec->ListenPort),
                        kBadPort);
    }
    const json::Value* mode = v->Find("mode");
    if (mode && mode->IsString() && mode->string() == "app") out.result.HadAppMode = true;
  }
  c.rec_ = std::move(*rec);

  Result& r = out.result;
  r.PromotedLegacy = c.PromoteLegacyTrusted(identity);
  c.DedupeTrustedFolders();
  c.SanitizeServedFolders();
  r.AssignedFolderIDs = c.AssignFolderIDs();
  r.PinnedIdentities = c.BackfillIdentities(identity);
  std::tie(r.DroppedHelperPrograms, r.DroppedHelperDecisions) = c.NormalizeHelpers();
  c.NormalizeAIEditDocuments();
  c.CapSitePorts();
  c.RetireNamedSlugs();
  c.DedupeSiteSlugs();
  c.CapSiteSlugs();
  r.MovedFirstSite = c.MoveFirstSite();
  r.MarkedFirstSiteOrigin = c.MarkFirstSiteOrigin();
  return out;
}

std::string Config::FilePath() const {
  return base::filepath::Join(base_dir_, kFolderName, kConfigFile);
}

std::string Config::TeamFoldersPath() const {
  return base::filepath::Join(base_dir_, kFolderName, kTeamFoldersFile);
}

base::Status Config::SaveLocked() {
  if (hold_saves_ > 0) {
    save_owed_ = true;
    return base::Ok();
  }
  TRY(base::MkdirAll(base::filepath::Join(base_dir_, kFolderName), 0755));
  std::string bytes = TRY(EncodeRecord(rec_));
  base::WriteOptions wo;
  wo.mode = 0600;
  // Synced before and after the rename: an unsynced rename can leave an
  // empty file after a crash, which would load as corrupt and lose every
  // folder the person chose.
  wo.sync = true;
  wo.fault_hook = write_fault_;
  TRY(base::WriteFileAtomic(FilePath(), bytes, wo));
  writes_++;
  return base::Ok();
}

base::Status Config::Save() {
  std::lock_guard lock(mu_);
  return SaveLocked();
}

void Config::HoldSaves() {
  std::lock_guard lock(mu_);
  hold_saves_++;
}

base::Status Config::ReleaseSaves(bool flush) {
  std::lock_guard lock(mu_);
  if (hold_saves_ > 0) hold_saves_--;
  if (hold_saves_ > 0) return base::Ok();
  bool owed = save_owed_;
  save_owed_ = false;
  if (flush && owed) return SaveLocked();
  return base::Ok();
}

int64_t Config::Writes() {
  std::lock_guard lock(mu_);
  return writes_;
}

Record Config::Snapshot() {
  std::lock_guard lock(mu_);
  return rec_;
}

base::Result<std::string> Config::RandomLocked(size_t n) {
  std::string bytes = TRY(random_(n));
  if (bytes.size() != n) return base::Fail("config: short read from the random source");
  return bytes;
}

int64_t Config::NowNanos() const { return base::UnixNanos(clock_->Now()); }

}  // namespace fernwick::config
