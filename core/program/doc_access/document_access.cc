#include "core/program/doc_access/document_access.h"

#include "core/data/values/errors.h"
#include "core/program/doc_access/history_page.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/served_host.h"
#include "core/program/sites/sites.h"
#include "core/pages/server/server.h"

namespace fernwick::flows {

using hoststate::App;

namespace {

using access::Outcome;

// True when err or an error it wraps carries exactly the text.
bool Says(const base::Error& err, std::string_view text) {
  for (const base::Error* e = &err; e; e = e->cause()) {
    if (e->message() == text) return true;
  }
  return false;
}

access::Error PlainText(std::string_view text) { return access::Plain(base::Error(std::string(text))); }

// The context's own error once it has ended.
std::optional<access::Error> Ended(const base::Context& ctx) {
  if (auto st = ctx.Err(); !st) return access::Plain(st.error());
  return std::nullopt;
}

template <typename T>
Outcome<T> Unchanged(base::Result<T> r) {
  if (!r) return std::unexpected(access::Plain(std::move(r.error())));
  return std::move(*r);
}

template <typename T>
Outcome<T> Mapped(server::OwnerResult<T> r) {
  if (!r) return std::unexpected(OwnerError(r.error()));
  return std::move(*r);
}

access::Result FromSaved(const server::DocumentSaved& s) { return access::Result{s.etag, s.changed, s.replaced, false}; }

// A document of a single-file site.
class LooseDocumentAccess : public DocumentAccess {
 public:
  LooseDocumentAccess(App& a, std::shared_ptr<Site> site, std::string path)
      : app_(a), site_(std::move(site)), path_(std::move(path)) {}

  Outcome<std::string> KeepVersion(const base::Context& ctx, std::string_view bytes) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    if (auto e = Register()) return std::unexpected(*e);
    return Unchanged(site_->srv->programs().KeepVersion(path_, bytes));
  }
  Outcome<server::DocumentBytes> Read(const base::Context& ctx) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    return Unchanged(site_->srv->programs().ReadDocument(path_));
  }
  Outcome<server::DocumentBytes> ReadData(const base::Context& ctx) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    return Mapped(site_->srv->programs().ReadData(path_));
  }
  Outcome<access::Result> Restore(const base::Context& ctx, const std::string& name, const std::string& if_match,
                                  const std::string& save_id) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    if (auto e = Register()) return std::unexpected(*e);
    auto done = TRY(Mapped(site_->srv->programs().RestoreDocument(path_, name, {"", if_match, save_id, Owned()})));
    return FromSaved(done);
  }
  Outcome<access::Result> Save(const base::Context& ctx, const access::Save& save) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    if (auto e = Register()) return std::unexpected(*e);
    auto done = TRY(Mapped(site_->srv->programs().SaveDocument(path_, {save.html, save.if_match, save.save_id, Owned()})));
    return FromSaved(done);
  }
  Outcome<std::string> Version(const base::Context& ctx, const std::string& name) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    return Unchanged(site_->srv->programs().ReadDocumentVersion(path_, name));
  }
  Outcome<access::HistoryPage> Versions(const base::Context& ctx, const std::string& cursor, int64_t limit) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    return Unchanged(HistoryPageOf(app_, "", path_, cursor, limit));
  }
  Outcome<access::Result> WriteData(const base::Context& ctx, const access::DataWrite& write) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    if (auto e = Register()) return std::unexpected(*e);
    auto done =
        TRY(Mapped(site_->srv->programs().WriteData(path_, {write.data, write.patch, write.if_match, Owned()})));
    return access::Result{done.etag, done.changed, done.replaced, done.stale};
  }

 private:
  // The document has not come under a served folder.
  std::function<bool()> Owned() const {
    return [&a = app_, path = path_] {
      auto owner = ResolveDocument(a, path);
      return owner && owner->kind != kOwnerServed;
    };
  }
  // Registers the document before a write: a site must hold it, or its
  // trusted folder's site is made to.
  std::optional<access::Error> Register() {
    if (site_->Closed()) return PlainText(access::kNotReachable);
    site_->Arm();
    {
      std::lock_guard lk(app_.mu);
      if (LookupLocked(app_, path_, nullptr)) return std::nullopt;
    }
    if (ServeTrusted(app_, path_)) return std::nullopt;
    return PlainText(access::kNotReachable);
  }

  App& app_;
  std::shared_ptr<Site> site_;
  std::string path_;
};

// A document of a served folder.
class ServedDocumentAccess : public DocumentAccess {
 public:
  ServedDocumentAccess(App& a, std::string path, std::string root_id, std::string rel)
      : app_(a), path_(std::move(path)), root_id_(std::move(root_id)), rel_(std::move(rel)) {}

  Outcome<std::string> KeepVersion(const base::Context& ctx, std::string_view bytes) override {
    auto host = TRY(Host(ctx));
    return Unchanged(host->KeepVersion(root_id_, rel_, bytes));
  }
  Outcome<server::DocumentBytes> Read(const base::Context& ctx) override {
    auto host = TRY(Host(ctx));
    return Unchanged(host->Read(root_id_, rel_));
  }
  std::string Stamp(const base::Context& ctx) override {
    auto host = Host(ctx);
    return host ? (*host)->Stamp(root_id_, rel_) : std::string();
  }
  Outcome<server::DocumentBytes> ReadData(const base::Context& ctx) override {
    auto host = TRY(Host(ctx));
    return Mapped(host->ReadData(root_id_, rel_));
  }
  Outcome<access::Result> Restore(const base::Context& ctx, const std::string& name, const std::string& if_match,
                                  const std::string& save_id) override {
    auto host = TRY(Host(ctx));
    auto done = TRY(Mapped(host->RestoreDocument(root_id_, rel_, name, {"", if_match, save_id, Owned()})));
    return FromSaved(done);
  }
  Outcome<access::Result> Save(const base::Context& ctx, const access::Save& save) override {
    auto host = TRY(Host(ctx));
    auto done =
        TRY(Mapped(host->SaveDocument(root_id_, rel_, {save.html, save.if_match, save.save_id, Owned()})));
    return FromSaved(done);
  }
  Outcome<std::string> Version(const base::Context& ctx, const std::string& name) override {
    auto host = TRY(Host(ctx));
    return Unchanged(host->Version(root_id_, rel_, name));
  }
  Outcome<access::HistoryPage> Versions(const base::Context& ctx, const std::string& cursor, int64_t limit) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    return Unchanged(HistoryPageOf(app_, root_id_, rel_, cursor, limit));
  }
  Outcome<access::Result> WriteData(const base::Context& ctx, const access::DataWrite& write) override {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    if (!write.patch.empty()) return std::unexpected(PlainText(access::kNoServedPatches));
    auto host = TRY(Host(ctx));
    auto done = TRY(Mapped(host->WriteData(root_id_, rel_, {write.data, "", write.if_match, Owned()})));
    return FromSaved(done);
  }

 private:
  Outcome<std::shared_ptr<ServedHost>> Host(const base::Context& ctx) const {
    if (auto e = Ended(ctx)) return std::unexpected(*e);
    if (!app_.served) return std::unexpected(PlainText(access::kNoServedFolders));
    return app_.served;
  }
  // The same served folder still serves the document at the same place.
  std::function<bool()> Owned() const {
    return [&a = app_, path = path_, id = root_id_, rel = rel_] {
      auto owner = ResolveDocument(a, path);
      return owner && owner->kind == kOwnerServed && owner->folder_id == id && owner->relative_path == rel;
    };
  }

  App& app_;
  std::string path_, root_id_, rel_;
};

}  // namespace

bool RulesAtFault(const base::Error& err) {
  return err.Is(dataapi::kRulesParseError) || err.Is(dataapi::kUnknownRulesVersion) ||
         err.Is(dataapi::kUnknownCodec) || dataapi::IsSelectorFailure(err);
}

access::Error OwnerError(const server::OwnerError& e) {
  using access::Kind;
  if (e.stale) {
    access::Error out{Kind::kStale, base::Error(std::string(access::kStaleText))};
    out.etag = e.stale->etag;
    out.save_id = e.stale->save_id;
    return out;
  }
  struct Row {
    std::string_view served, server, text;
  };
  static constexpr Row kRows[] = {
      {kServedNotKept, server::kErrNotKept, access::kNotKept},
      {kServedTooLarge, server::kErrTooLarge, access::kTooLarge},
      {kServedNotComplete, server::kErrNotComplete, access::kNotComplete},
      {kServedNotServed, server::kErrNotHeld, access::kNotReachable},
  };
  for (const Row& row : kRows) {
    if (Says(e.err, row.served) || Says(e.err, row.server)) return PlainText(row.text);
  }
  if (e.read_required) {
    const server::ReadRequiredError& rr = *e.read_required;
    access::Error out{Kind::kReadRequired, base::Error(std::string(access::kReadRequiredText))};
    out.etag = rr.etag;
    out.message = rr.message;
    out.items = rr.items;
    out.values = rr.values;
    out.paths = rr.paths;
    return out;
  }
  if (Says(e.err, kServedNoApiRules) || Says(e.err, server::kErrNoApiRules)) return PlainText(access::kNoApiRules);
  if (e.data_refused) {
    const server::DataRefusedError& d = *e.data_refused;
    access::Error out{Kind::kDataRefused, base::Error(d.message)};
    out.status = d.status;
    out.code = d.code;
    out.rules = RulesAtFault(d.cause);
    out.message = d.message;
    return out;
  }
  return access::Plain(e.err);
}

base::Result<std::shared_ptr<DocumentAccess>> DocumentAccessFor(App& a, const std::string& path) {
  const std::string resolved = TRY(DocumentPath(path));
  return DocumentAccessOf(a, resolved, TRY(OwnerOfResolved(a, resolved)));
}

base::Result<std::shared_ptr<DocumentAccess>> DocumentAccessOf(App& a, const std::string& resolved,
                                                               const Owner& owner) {
  if (owner.kind == kOwnerServed)
    return std::make_shared<ServedDocumentAccess>(a, resolved, owner.folder_id, owner.relative_path);
  std::shared_ptr<Site> site;
  {
    std::lock_guard lk(a.mu);
    site = LookupLocked(a, resolved, nullptr);
    if (!site && owner.kind == kOwnerTrusted) {
      for (const auto& s : a.sites) {
        if (s->anchor == owner.folder_path && s->key == s->anchor) {
          site = s;
          break;
        }
      }
    }
  }
  if (!site || site->Closed()) return base::Fail(std::string(access::kNotReachable));
  return std::make_shared<LooseDocumentAccess>(a, std::move(site), resolved);
}

}  // namespace fernwick::flows
