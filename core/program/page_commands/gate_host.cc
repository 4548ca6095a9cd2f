#include "core/program/page_commands/gate_host.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/apps/host/host.h"
#include "core/apps/script_policy/references.h"
#include "core/apps/script_policy/script_policy.h"
#include "core/carried/app_scripts/projection.h"
#include "core/carried/app_scripts/script_cache.h"
#include "core/carried/page_runtime/projection.h"
#include "core/carried/page_runtime/runtime_url.h"
#include "core/apps/store/owner.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/tiers.h"
#include "core/program/script_fixes/fetch.h"
#include "core/served/answers/file_types.h"
#include "core/system/config/config.h"
#include "core/system/platform/download_mark.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/http/url.h"

namespace fernwick::pagecmd {
namespace fp = base::filepath;

namespace {

std::vector<std::string> SortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

struct Walk {
  const std::function<bool(const std::string&)>& marked;
  pagegate::Downloads out;
  size_t entries = 0, pages = 0;

  // false once a limit stopped the walk.
  bool Folder(const std::string& dir) {
    for (const std::string& name : SortedEntries(dir)) {
      if (name[0] == '.') continue;
      const std::string path = fp::Join(dir, name);
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode) && name == "node_modules") continue;
      if (++entries > kMaxScanEntries) return false;
      if (S_ISDIR(st.st_mode)) {
        if (!Folder(path)) return false;
        continue;
      }
      if (!S_ISREG(st.st_mode) || !servedfront::RendersAsPage(name)) continue;
      if (++pages > kMaxScanPages) return false;
      if (marked(path)) out.files.push_back(path);
    }
    return true;
  }
};

}  // namespace

std::optional<std::vector<std::string>> UnpinnedScripts(std::string markup, const std::string& document_url,
                                                        const std::function<bool(std::string_view address, std::string_view key)>& pinned) {
  auto doc = http::Parse(document_url);
  if (!doc || doc->host.empty()) return std::nullopt;
  if (base::ValidUTF8(markup)) {
    // References to the hosted page runtime count as the carried copies.
    const wispruntime::Options o = wispruntime::BuiltinOptions(document_url, /*omit_map=*/true);
    if (wispruntime::MayProject(markup, o)) {
      wispruntime::Projection p = wispruntime::ProjectRuntimeHTML(markup, o);
      if (!p.mappings.empty()) markup = std::move(p.text);
    }
  }
  const wispruntime::Options runtime = wispruntime::BuiltinOptions(document_url);
  markup = pageapps::ProjectOutsideScripts(std::move(markup), [&](std::string_view address) -> std::optional<std::string> {
    if (wispruntime::ParseRuntimeURL(address, runtime)) return std::nullopt;
    auto u = http::Parse(address);
    if (!u || u->scheme != "https" || u->host.empty() || u->has_user) return std::nullopt;
    const std::string key = pageapps::ScriptCacheKey(address);
    if (!pinned(address, key)) return std::nullopt;
    return pageapps::LocalScriptAddress(key);
  });
  auto set = codeset::Of(markup);
  if (!set) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& ref : pageapps::FilterAppScripts(document_url, "", *set).unpinned) {
    auto u = pageapps::ResolveAgainst(*doc, ref);
    if (u && u->scheme == doc->scheme && base::ToLower(u->host) == base::ToLower(doc->host)) continue;
    out.push_back(ref);
  }
  return out;
}

pagegate::Downloads ScanDownloads(const std::string& folder, const std::function<bool(const std::string&)>& marked) {
  Walk w{marked, {}};
  w.out.complete = w.Folder(folder);
  return std::move(w.out);
}

bool GateHost::AskClaimFor(const base::Context& ctx, const std::string& file, const std::string& question) {
  return a_.document_asks && a_.document_asks->AskClaim(ctx, CanonicalPath(file), question);
}

bool GateHost::ClaimAskable(const std::string& file) {
  return a_.document_asks && a_.document_asks->ClaimAskable(CanonicalPath(file));
}

std::string GateHost::CanonicalPath(const std::string& path) {
  auto real = fp::EvalSymlinks(path);
  if (real) return *real;
  auto parent = fp::EvalSymlinks(fp::Dir(path));
  return parent ? fp::Join(*parent, fp::Base(path)) : fp::Clean(path);
}

base::Result<pagegate::OwnerDecision> GateHost::DecideOwner(const std::string& path) {
  return DecideOwnerResolved(CanonicalPath(path));
}

base::Result<pagegate::OwnerDecision> GateHost::DecideOwnerResolved(const std::string& real) {
  const tier::Store* store = a_.tiers ? a_.tiers->Store() : nullptr;
  if (auto kept = owners_.Find(real)) return *kept;
  // The stamp is taken before anything is read, so a change made while
  // deciding shows as another stamp next time.
  const int64_t now_ns = file_clock_();
  const auto [seen_file, mine_file] =
      store ? store->SeenAndMineFiles(real) : std::pair<std::string, std::string>{};
  const OwnerStamp stamp = OwnerStampOf(real, seen_file, mine_file);
  tier::SeenRecord seen;
  bool marked = false;
  if (store) {
    seen = store->Seen(real).first;
    auto [mine, found] = store->PathTrust(real);
    marked = found && mine.marked;
  }
  auto decided = TRY(pageapps::DecideOwner(real, seen));
  if (decided.owner == pageapps::kElsewhere && marked) decided.owner = std::string(pageapps::kYours);
  pagegate::OwnerDecision out{decided.owner, decided.mark};
  owners_.Keep(real, seen_file, mine_file, stamp, now_ns, out);
  return out;
}

pagegate::Downloads GateHost::DownloadedPages(const std::string& folder) {
  return ScanDownloads(folder, [this](const std::string& path) {
    auto digest = platform::MarkDigest(path);
    if (!digest || digest->empty()) return false;
    if (!a_.tiers) return true;
    // Counts while no tier vouches for it: a page the person made their
    // own, a team's or a signed one does not.
    const flows::Tiers::Judged judged = a_.tiers->Read(path);
    return judged.verdict.tier == tier::Tier::kUnknown && (!judged.verdict.code.empty() || !judged.readable);
  });
}

std::optional<pageapps::Owner> GateHost::InstalledAppOwner(const std::string& path) {
  if (!a_.apps || !a_.apps->stores().apps) return std::nullopt;
  // ASCII file names that differ other than in letter case name other
  // files: those records are passed over without a look at the disk, so a
  // page costs no path resolution per installed app.
  const std::string name = fp::Base(path);
  const auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  auto found = a_.apps->stores().apps->Matching([&](const pageapps::Record& r) {
    if (r.document_path.empty()) return false;
    const std::string other = fp::Base(r.document_path);
    if (ascii(other) && ascii(name) && !base::EqualFold(other, name)) return false;
    return CanonicalPath(r.document_path) == path;
  });
  if (found.empty()) return std::nullopt;
  return found.front().owner;
}

std::optional<std::vector<std::string>> GateHost::PageUnpinned(const base::Context& ctx, const std::string& page,
                                                               const std::string& document_url, bool fetch) {
  auto markup = base::ReadFileLimited(page, kMaxPageBytes);
  if (!markup) return std::nullopt;
  const std::string config_dir = a_.rt ? a_.rt->config_dir : std::string();
  auto doc = http::Parse(document_url);
  const std::string origin = doc && !doc->scheme.empty() && !doc->host.empty() ? doc->scheme + "://" + doc->host : "";
  return UnpinnedScripts(std::move(*markup), document_url, [&](std::string_view address, std::string_view key) {
    // Without fetching every pinnable script counts as pinned; with it, one
    // whose copy the cache holds or that could be fetched and kept now.
    if (!fetch || pageapps::ReadCachedScript(config_dir, key)) return true;
    auto bytes = scriptfix::FetchPinnedScript(ctx, address, origin, nullptr);
    if (!bytes) {
      a_.Logf("Page commands: could not keep a copy of {}: {}", address, bytes.error().message());
      return false;
    }
    auto kept = pageapps::WriteCachedScriptOnce(config_dir, key, address, *bytes);
    if (!kept) a_.Logf("Page commands: could not keep a copy of {}: {}", address, kept.error().message());
    return kept.has_value();
  });
}

bool GateHost::SharedOn(const std::string& path) {
  if (!a_.rt || !a_.rt->cfg) return false;
  return a_.rt->cfg->SharedOn(path, [](const std::string& p) { return platform::DirIdentity(p); });
}

}  // namespace fernwick::pagecmd
