#include "core/program/sites/new_document.h"

#include <cerrno>

#include <fmt/format.h>

#include "core/trust/code_identity/codeset.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/tiers.h"
#include "core/system/platform/download_mark.h"
#include "core/pages/site/answers.h"
#include "core/trust/tiers/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;
namespace fp = base::filepath;

namespace {

// The extension of a file name from its last "." (with the dot), or "".
std::string_view Ext(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Places bytes, written to tmp, under the first free name in folder.
base::Result<std::string> PlaceFree(const std::string& folder, const NumberedName& name, const std::string& tmp) {
  for (int n = 1; n <= kFreeNames; ++n) {
    const std::string path = fp::Join(folder, name(n));
    base::Status placed = base::RenameNoReplace(tmp, path);
    if (!placed && placed.error().Errno() == EINVAL) {
      // A file system without renames that never replace: a hard link is
      // just as exclusive.
      placed = base::Link(tmp, path);
    }
    if (placed) return path;
    if (!placed.error().Is(base::kExist)) return std::unexpected(placed.error());
  }
  return base::Fail(fmt::format("every name from {} to {} is taken", name(1), name(kFreeNames)));
}

base::Result<codeset::Set> CodeSetOf(App& a, const std::string& path) {
  auto bytes = base::ReadFileLimited(path, tier::kMaxCodeBytes);
  if (!bytes) return std::unexpected(bytes.error());
  if (a.tiers) return a.tiers->CodeSetOfData(path, *bytes);
  return codeset::Of(*bytes);
}

}  // namespace

NumberedName NumberedNames(std::string stem, std::string ext) {
  return [stem = std::move(stem), ext = std::move(ext)](int n) {
    return n <= 1 ? stem + ext : fmt::format("{}-{}{}", stem, n, ext);
  };
}

base::Result<std::string> CreateFreeDocument(const std::string& folder, const NumberedName& name,
                                             std::string_view bytes) {
  const std::string tmp = TRY(base::CreateTempFile(folder, "." + name(1) + ".", bytes, 0644));
  auto placed = PlaceFree(folder, name, tmp);
  // After a link, or after a failure, the hidden name goes; a rename took it.
  if (base::Exists(tmp)) (void)base::Remove(tmp);
  return placed;
}

bool SameCode(App& a, const std::string& one, const std::string& other) {
  auto x = CodeSetOf(a, one);
  if (!x) return false;
  auto y = CodeSetOf(a, other);
  return y && x->Hash == y->Hash;
}

base::Result<std::string> NewDocumentForPage(App& a, const PageSites& sites, const std::string& asked,
                                             server::session::Provenance via, std::string_view bytes) {
  const std::string page = tier::ClosedPath(asked);
  // No page is an installed app's document in this build (the apps host,
  // where there is one, holds no apps), so the folder rules decide.
  const bool covered = AnchorFor(a, page).second;
  const bool made = a.tiers && a.tiers->MadeByFernwick(page);
  if (!covered && !made && !(sites.loose_folder_site && sites.loose_folder_site(page))) {
    return base::Fail(server::ActionRefusal(std::string(kAllowPageFirst)));
  }
  tier::Verdict verdict;
  if (a.tiers) verdict = a.tiers->Read(page).verdict;
  if ((!verdict.Trusted() && !verdict.allowed) || verdict.denied) {
    if (a.document_asks) a.document_asks->Ask(page, "open");
    return base::Fail(server::ActionRefusal(std::string(kAllowPageFirst)));
  }
  const std::string name = fp::Base(page);
  const std::string_view ext = Ext(name);
  const std::string stem = name.substr(0, name.size() - ext.size()) + "-new";
  const std::string created = TRY(CreateFreeDocument(fp::Dir(page), NumberedNames(stem, std::string(ext)), bytes));
  a.Logf("Created {}, a new blank document from {}", created, page);
  if (auto st = platform::KeepDownloadMark(page, created); !st) {
    a.Logf("Could not copy the download mark of {} to {}: {}", page, created, st.error().message());
  }
  if (const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr) {
    if (auto st = store->NoteCopy(page, created); !st) {
      a.Logf("Could not record {} as a copy of {}: {}", created, page, st.error().message());
    }
  }
  if ((made || covered) && verdict.tier == tier::Tier::kMine && SameCode(a, page, created)) {
    if (auto st = a.tiers->RecordMadeDocument(created, "new-document"); !st) {
      a.Logf("Could not record {} as yours: {}", created, st.error().message());
    }
  }
  std::optional<std::string> address = sites.serve ? sites.serve(created, via) : std::nullopt;
  if (!address) return base::Fail(fmt::format("could not serve {}", created));
  return *address;
}

}  // namespace fernwick::flows
