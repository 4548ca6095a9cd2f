#include "core/program/front/dashboard_served_versions.h"

#include "core/program/doc_access/document_access.h"
#include "core/program/sites/owner.h"
#include "lib/base/filepath.h"

namespace fernwick::host {

using hoststate::App;

namespace {

// The access of the folder's document, when this folder serves it: a link
// inside the folder that leads to a file elsewhere is no document of it.
base::Result<std::shared_ptr<flows::DocumentAccess>> Access(App& a, const dashboard::FolderRecord& f,
                                                            const std::string& rel) {
  const std::string path = TRY(flows::DocumentPath(base::filepath::Join(f.path, rel)));
  const flows::Owner owner = TRY(flows::ResolveDocument(a, path));
  if (owner.kind != flows::kOwnerServed || owner.folder_id != f.id) {
    return base::Fail("dashboard: the document is not one of this served folder's");
  }
  return flows::DocumentAccessFor(a, path);
}

base::Error Failed(const flows::access::Error& e) { return e.err; }

}  // namespace

dashboard::ServedVersionHooks ServedVersionHooksFor(App& a) {
  dashboard::ServedVersionHooks h;
  h.history = [&a](const dashboard::FolderRecord& f, const std::string& rel, const std::string& before,
                   int limit) -> base::Result<std::vector<json::Value>> {
    auto access = TRY(Access(a, f, rel));
    auto page = access->Versions(base::Background(), before, limit);
    if (!page) return std::unexpected(Failed(page.error()));
    std::vector<json::Value> out;
    for (const flows::access::HistoryItem& item : page->items) out.push_back(flows::access::HistoryItemJSON(item));
    return out;
  };
  h.current = [&a](const dashboard::FolderRecord& f,
                   const std::string& rel) -> base::Result<dashboard::ServedText> {
    auto access = TRY(Access(a, f, rel));
    auto read = access->Read(base::Background());
    if (!read) return std::unexpected(Failed(read.error()));
    return dashboard::ServedText{std::move(read->bytes), std::move(read->etag)};
  };
  h.read = [&a](const dashboard::FolderRecord& f, const std::string& rel,
                const std::string& name) -> base::Result<std::string> {
    auto access = TRY(Access(a, f, rel));
    auto bytes = access->Version(base::Background(), name);
    if (!bytes) return std::unexpected(Failed(bytes.error()));
    return std::move(*bytes);
  };
  h.restore = [&a](const dashboard::FolderRecord& f, const std::string& rel, const std::string& name,
                   const std::string& etag) -> std::expected<std::string, dashboard::RestoreRefused> {
    auto access = Access(a, f, rel);
    if (!access) return std::unexpected(dashboard::RestoreRefused::kOther);
    auto done = (*access)->Restore(base::Background(), name, etag, "");
    if (done) return done->etag;
    const flows::access::Error& e = done.error();
    if (e.kind == flows::access::Kind::kStale) return std::unexpected(dashboard::RestoreRefused::kStale);
    if (e.err.Is(base::kNotExist)) return std::unexpected(dashboard::RestoreRefused::kMissing);
    a.Logf("Could not restore version {} of {}: {}", name, rel, e.err.message());
    return std::unexpected(dashboard::RestoreRefused::kOther);
  };
  return h;
}

}  // namespace fernwick::host
