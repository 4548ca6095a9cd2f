#include "core/program/page_commands/gate_host.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/apps/host/host.h"
#include "core/apps/store/owner.h"
#include "core/program/sites/tiers.h"
#include "core/served/answers/file_types.h"
#include "core/system/config/config.h"
#include "core/system/platform/download_mark.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/tiers/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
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

// The src of every <script src=...> tag of markup.
std::vector<std::string> ScriptSources(std::string_view markup) {
  std::vector<std::string> out;
  const std::string lower = base::ToLower(markup);
  size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    const size_t end = lower.find('>', at);
    if (end == std::string::npos) break;
    std::string_view tag(lower.data() + at, end - at);
    if (tag.find("integrity") == std::string_view::npos) {
      if (size_t src = tag.find("src="); src != std::string_view::npos) {
        size_t v = at + src + 4;
        char q = markup[v];
        size_t stop;
        if (q == '"' || q == '\'') {
          v++;
          stop = markup.find(q, v);
        } else {
          stop = markup.find_first_of(" \t\n>", v);
        }
        if (stop != std::string::npos && stop <= end) out.emplace_back(markup.substr(v, stop - v));
      }
    }
    at = end;
  }
  return out;
}

}  // namespace

pagegate::Downloads ScanDownloads(const std::string& folder, const std::function<bool(const std::string&)>& marked) {
  Walk w{marked, {}};
  w.out.complete = w.Folder(folder);
  return std::move(w.out);
}

bool GateHost::AskClaimFor(const base::Context&, const std::string&, const std::string&) {
  // No claim question for downloaded files is offered here (ClaimAskable).
  return false;
}

bool GateHost::ClaimAskable(const std::string&) { return false; }

std::string GateHost::CanonicalPath(const std::string& path) {
  auto real = fp::EvalSymlinks(path);
  if (real) return *real;
  auto parent = fp::EvalSymlinks(fp::Dir(path));
  return parent ? fp::Join(*parent, fp::Base(path)) : fp::Clean(path);
}

base::Result<pagegate::OwnerDecision> GateHost::DecideOwner(const std::string& path) {
  const std::string real = CanonicalPath(path);
  const tier::Store* store = a_.tiers ? a_.tiers->Store() : nullptr;
  tier::SeenRecord seen;
  bool marked = false;
  if (store) {
    seen = store->Seen(real).first;
    auto [mine, found] = store->PathTrust(real);
    marked = found && mine.marked;
  }
  auto decided = TRY(pageapps::DecideOwner(real, seen));
  if (decided.owner == pageapps::kElsewhere && marked) decided.owner = std::string(pageapps::kYours);
  return pagegate::OwnerDecision{decided.owner, decided.mark};
}

pagegate::Downloads GateHost::DownloadedPages(const std::string& folder) {
  const tier::Store* store = a_.tiers ? a_.tiers->Store() : nullptr;
  return ScanDownloads(folder, [store](const std::string& path) {
    auto digest = platform::MarkDigest(path);
    if (!digest || digest->empty()) return false;
    // A marked page the person made their own does not count.
    return !(store && store->PathTrust(path).second);
  });
}

std::optional<pageapps::Owner> GateHost::InstalledAppOwner(const std::string& path) {
  if (!a_.apps) return std::nullopt;
  for (const auto& r : a_.apps->List())
    if (!r.document_path.empty() && CanonicalPath(r.document_path) == path) return r.owner;
  return std::nullopt;
}

std::optional<std::vector<std::string>> GateHost::PageUnpinned(const base::Context&, const std::string& page,
                                                               const std::string& document_url, bool) {
  auto doc = http::Parse(document_url);
  if (!doc || doc->host.empty()) return std::nullopt;
  auto markup = base::ReadFileLimited(page, 64 << 20);
  if (!markup) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& src : ScriptSources(*markup)) {
    auto u = http::Parse(src);
    if (!u || u->host.empty()) continue;  // the page's own files
    const std::string scheme = u->scheme.empty() ? doc->scheme : u->scheme;
    if (scheme == doc->scheme && base::ToLower(u->host) == base::ToLower(doc->host)) continue;
    out.push_back(src);
  }
  return out;
}

bool GateHost::SharedOn(const std::string& path) {
  if (!a_.rt || !a_.rt->cfg) return false;
  return a_.rt->cfg->SharedOn(path, [](const std::string& p) { return platform::DirIdentity(p); });
}

}  // namespace fernwick::pagecmd
