#include "core/program/front/dashboard_documents.h"

#include "core/shell/state/core_state.h"
#include "core/program/doc_access/access_types.h"
#include "core/program/sites/anchors.h"
#include "core/program/doc_access/history_page.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/system/platform/download_mark.h"
#include "core/pages/runtime/runtime_assets.h"
#include "core/pages/save/save_road.h"
#include "core/pages/server/server.h"
#include "core/pages/session/file.h"
#include "core/pages/session/manager.h"
#include "core/trust/tiers/store.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"

namespace fernwick::host {

using hoststate::App;

namespace {

struct Registered {
  std::shared_ptr<flows::Site> site;
  std::shared_ptr<server::session::File> file;
};

// The open site that has the document registered, if any.
std::optional<Registered> RegisteredFile(App& a, const std::string& path) {
  std::lock_guard lock(a.mu);
  for (const auto& s : a.sites) {
    if (s->ctx.Done()) continue;
    if (auto f = s->sessions->LookupByPath(path)) return Registered{s, f};
  }
  return std::nullopt;
}

// The same, registering the document first when a trusted folder covers it.
std::optional<Registered> LooseWriter(App& a, const std::string& path) {
  if (auto r = RegisteredFile(a, path)) return r;
  if (!flows::TrustedAnchor(a, path)) return std::nullopt;
  if (!flows::Route(a, path, server::session::ViaOpened)) return std::nullopt;
  return RegisteredFile(a, path);
}

std::optional<dashboard::RecentDocument> Find(App& a, const std::string& id) {
  if (!a.rt->core || id.empty()) return std::nullopt;
  auto entry = a.rt->core->Document(id);
  if (!entry || entry->path.empty()) return std::nullopt;
  dashboard::RecentDocument d;
  d.path = entry->path;
  if (auto owner = flows::ResolveDocument(a, d.path); owner && owner->kind == flows::kOwnerServed) {
    d.served = true;
    return d;
  }
  if (auto bytes = base::ReadFile(d.path)) {
    d.data = std::move(*bytes);
    d.present = true;
  }
  if (auto reg = RegisteredFile(a, d.path); reg && !reg->file->HistoryKey().empty()) {
    d.key = reg->file->HistoryKey();
  } else {
    d.key = versions::Key(d.path, d.data);
  }
  return d;
}

}  // namespace

dashboard::DocumentHooks DocumentHooksFor(App& a) {
  dashboard::DocumentHooks h;
  h.find = [&a](const std::string& id) { return Find(a, id); };
  h.history = [&a](const std::string& path, const std::string& before,
                   int limit) -> base::Result<std::vector<json::Value>> {
    auto items = flows::ReadLooseHistory(a, path, before, limit);
    if (!items) return std::unexpected(items.error());
    std::vector<json::Value> out;
    for (const flows::access::HistoryItem& item : *items) out.push_back(flows::access::HistoryItemJSON(item));
    return out;
  };
  if (a.rt->versions) {
    versions::Store* store = a.rt->versions.get();
    h.read = [store](const std::string& key, const std::string& path, const std::string& name) {
      return store->Read(key, path, name);
    };
    h.pin = [store](const std::string& key, const std::string& path, const std::string& name, bool pinned) {
      return pinned ? store->Pin(key, path, name) : store->Unpin(key, path, name);
    };
  }
  h.has_writer = [&a](const std::string& path) { return LooseWriter(a, path).has_value(); };
  h.as_new_document = [&a](const std::string& path, std::string bytes) {
    std::string doc = htmlutil::StripFernwickID(htmlutil::StripBanner(htmlutil::StripToken(std::move(bytes))));
    auto w = LooseWriter(a, path);
    return server::page_runtime::CanonicalForWriteWithDir(w ? w->site->host : "", a.rt->config_dir, std::move(doc));
  };
  h.restore = [&a](const std::string& path, const std::string& name) -> base::Status {
    auto w = LooseWriter(a, path);
    if (!w) return base::Fail("dashboard: no site writes the document");
    return w->site->srv->save().RestoreVersion(w->file, w->site->host, name);
  };
  h.restore_status = [](const base::Error& e) { return server::save::RestoreRefusalStatus(e); };
  h.copied = [&a](const std::string& document, const std::string& copy) {
    if (auto st = platform::KeepDownloadMark(document, copy); !st) {
      a.Logf("Could not copy the download mark of {} to {}: {}", document, copy, st.error().message());
    }
    const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr;
    if (!store) return;
    if (auto st = store->NoteCopy(document, copy); !st) {
      a.Logf("Could not record {} as a copy of {}: {}", copy, document, st.error().message());
    }
  };
  return h;
}

}  // namespace fernwick::host
