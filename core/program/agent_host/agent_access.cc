#include "core/program/agent_host/agent_host.h"

#include <utility>

#include "core/program/agent_host/agent_parts.h"
#include "core/program/doc_access/document_access.h"

namespace fernwick::flows {
namespace {

using agentlane::Outcome;

template <typename T>
Outcome<T> Lane(access::Outcome<T> r) {
  if (!r) return std::unexpected(AgentError(r.error()));
  return std::move(*r);
}

agentlane::WriteResult Written(const access::Result& r) { return {r.etag, r.changed, r.undo_version, r.stale}; }

// One document opened for an agent, over its document access.
class AgentAccess : public agentlane::Access {
 public:
  explicit AgentAccess(std::shared_ptr<DocumentAccess> access) : access_(std::move(access)) {}

  Outcome<agentlane::Tagged> Read(const base::Context& ctx) override {
    auto doc = TRY(Lane(access_->Read(ctx)));
    return agentlane::Tagged{std::move(doc.bytes), std::move(doc.etag)};
  }
  Outcome<agentlane::Tagged> ReadData(const base::Context& ctx) override {
    auto doc = TRY(Lane(access_->ReadData(ctx)));
    return agentlane::Tagged{std::move(doc.bytes), std::move(doc.etag)};
  }
  Outcome<agentlane::WriteResult> Restore(const base::Context& ctx, const std::string& version_id,
                                          const std::string& if_match, const std::string& operation_id) override {
    return Written(TRY(Lane(access_->Restore(ctx, version_id, if_match, operation_id))));
  }
  Outcome<agentlane::WriteResult> Save(const base::Context& ctx, std::string bytes, const std::string& if_match,
                                       const std::string& operation_id) override {
    return Written(TRY(Lane(access_->Save(ctx, access::Save{std::move(bytes), if_match, operation_id}))));
  }
  Outcome<std::string> Version(const base::Context& ctx, const std::string& version_id) override {
    return Lane(access_->Version(ctx, version_id));
  }
  Outcome<agentlane::VersionPage> Versions(const base::Context& ctx, const std::string& cursor,
                                           int64_t limit) override {
    auto page = TRY(Lane(access_->Versions(ctx, cursor, limit)));
    agentlane::VersionPage out;
    out.versions.reserve(page.items.size());
    for (const access::HistoryItem& h : page.items) {
      out.versions.push_back({h.id, h.created_at, h.size, h.kind, h.pinned, h.restorable});
    }
    out.next = std::move(page.next);
    return out;
  }
  Outcome<agentlane::WriteResult> WriteData(const base::Context& ctx, const agentlane::DataWrite& w) override {
    return Written(TRY(Lane(access_->WriteData(ctx, access::DataWrite{w.data, w.patch, w.if_match}))));
  }

 private:
  std::shared_ptr<DocumentAccess> access_;
};

}  // namespace

std::shared_ptr<agentlane::Access> NewAgentAccess(std::shared_ptr<DocumentAccess> access) {
  return std::make_shared<AgentAccess>(std::move(access));
}

}  // namespace fernwick::flows
