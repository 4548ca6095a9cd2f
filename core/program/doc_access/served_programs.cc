#include "core/program/doc_access/served_programs.h"

#include <algorithm>

#include "core/system/config/config.h"
#include "core/served/host/host.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/mounts/owner.h"
#include "core/served/front/front.h"

namespace fernwick::flows {
namespace {

server::OwnerError ToOwner(const serveddocs::AccessError& e) {
  server::OwnerError out{e.err};
  if (e.stale) out.stale = server::StaleError{e.stale->Etag, e.stale->SaveID};
  if (e.read_required) {
    const auto& r = *e.read_required;
    out.read_required = server::ReadRequiredError{r.Etag, r.Message, r.Items, r.Values, r.Paths};
  }
  if (e.data_refused) out.data_refused = server::DataRefusedError{400, "", e.data_refused->Message, e.err};
  return out;
}

template <typename T>
base::Result<T> Plain(serveddocs::Outcome<T> r) {
  if (!r) return base::Fail(r.error().err);
  return std::move(*r);
}

class ServedPrograms final : public ServedHost {
 public:
  explicit ServedPrograms(hoststate::App& a)
      : a_(a),
        access_(
            [&a](const std::string& id) -> std::shared_ptr<commits::CommitHost> {
              return a.served_host ? a.served_host->Commits(id) : nullptr;
            },
            [&a](const std::string& id) -> serveddocs::SiteDataWriter {
              std::shared_ptr<servedfront::RootServer> front = a.served_host ? a.served_host->Front(id) : nullptr;
              if (!front) return {};
              return [front](const serveddocs::SiteDataRequest& in) { return front->WriteProgramData(in); };
            }) {}

  std::optional<ServedPlace> Holding(const std::string& path) override {
    if (!a_.served_host) return std::nullopt;
    const std::vector<std::string> ids = a_.served_host->RootIDs();
    std::vector<config::ServedFolder> mounted;
    for (const config::ServedFolder& f : a_.rt->cfg->ServedFolderList())
      if (std::find(ids.begin(), ids.end(), f.ID) != ids.end()) mounted.push_back(f);
    auto owner = servedmount::OwnerOf(mounted, path, "fernwick.localhost", a_.rt->port.load());
    if (!owner || owner->relative_path.empty()) return std::nullopt;
    return ServedPlace{owner->folder_id, owner->folder_path, owner->relative_path, owner->public_origin};
  }
  base::Result<server::DocumentBytes> Read(const std::string& id, const std::string& rel) override {
    auto r = TRY(Plain(access_.Read(id, rel)));
    return server::DocumentBytes{std::move(r.Bytes), std::move(r.Etag)};
  }
  std::string Stamp(const std::string& id, const std::string& rel) override { return access_.Stamp(id, rel); }
  base::Result<std::string> Version(const std::string& id, const std::string& rel, const std::string& name) override {
    return Plain(access_.Version(id, rel, name));
  }
  server::OwnerResult<server::DocumentSaved> SaveDocument(const std::string& id, const std::string& rel,
                                                          const server::DocumentSave& save) override {
    return Saved(access_.SaveDocument(id, rel, save.html, save.if_match, save.save_id, save.owned));
  }
  server::OwnerResult<server::DocumentSaved> RestoreDocument(const std::string& id, const std::string& rel,
                                                             const std::string& name,
                                                             const server::DocumentSave& save) override {
    return Saved(access_.RestoreDocument(id, rel, name, save.if_match, save.save_id, save.owned));
  }
  base::Result<std::string> KeepVersion(const std::string& id, const std::string& rel,
                                        std::string_view bytes) override {
    return Plain(access_.KeepVersion(id, rel, bytes));
  }
  server::OwnerResult<server::DocumentBytes> ReadData(const std::string& id, const std::string& rel) override {
    auto r = access_.ReadData(id, rel);
    if (!r) return std::unexpected(ToOwner(r.error()));
    return server::DocumentBytes{std::move(r->Bytes), std::move(r->Etag)};
  }
  server::OwnerResult<server::DocumentSaved> WriteData(const std::string& id, const std::string& rel,
                                                       const server::DataWrite& write) override {
    return Saved(access_.WriteData(id, rel, write.data, write.if_match, write.owned));
  }
  base::Result<std::vector<VersionRow>> Versions(const std::string& id, const std::string& rel,
                                                 const std::string& cursor, int64_t limit) override {
    if (!a_.served_host) return base::Fail(std::string(kServedNotServed));
    std::vector<VersionRow> out;
    for (servedfront::VersionRow& row : TRY(a_.served_host->Versions(id, rel, cursor, limit))) {
      out.push_back(VersionRow{std::move(row.ID),
                               std::chrono::system_clock::time_point(std::chrono::milliseconds(row.CreatedAtMs)),
                               row.Size, std::move(row.Kind), row.Pinned, row.Restorable});
    }
    return out;
  }

 private:
  static server::OwnerResult<server::DocumentSaved> Saved(serveddocs::Outcome<serveddocs::Written> r) {
    if (!r) return std::unexpected(ToOwner(r.error()));
    return server::DocumentSaved{std::move(r->Etag), r->Changed, std::move(r->UndoVersion)};
  }

  hoststate::App& a_;
  serveddocs::ProgramAccess access_;
};

}  // namespace

std::shared_ptr<ServedHost> NewServedPrograms(hoststate::App& a) { return std::make_shared<ServedPrograms>(a); }

}  // namespace fernwick::flows
