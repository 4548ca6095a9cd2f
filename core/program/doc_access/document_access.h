// Document access: how agents, agent session turns and installed-app
// tooling read and write one document without a browser page.
//
// DocumentAccessFor picks the owner of a path: the served-folder host when a
// served folder serves it, else the single-file server of the site that
// registers it (or of the trusted folder that covers it). An access is a
// plain value that holds no lock and no open file; each write checks again
// that the document still belongs where the access was made, and a loose
// document is registered on its trusted folder's site by its first write.
// Every write keeps the bytes it replaces as a version and answers its name
// (UndoVersion), so the caller can undo it. Every operation first answers
// the context's error when the context has ended.
//
// Refusals are access::Error values told apart by kind; the plain ones carry
// the fixed texts of access_types.h.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program/doc_access/access_types.h"
#include "core/program/app_state/app.h"
#include "core/program/sites/owner.h"
#include "core/pages/programs/program_access.h"
#include "core/history/versions/change.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::flows {

class DocumentAccess {
 public:
  virtual ~DocumentAccess() = default;
  // Stores bytes as a version of the document's history; its name.
  virtual access::Outcome<std::string> KeepVersion(const base::Context& ctx, std::string_view bytes) = 0;
  // The document's bytes and entity tag.
  virtual access::Outcome<server::DocumentBytes> Read(const base::Context& ctx) = 0;
  // A mark of what Read depends on, the same while its answer is; empty
  // when none can be told.
  virtual std::string Stamp(const base::Context&) { return {}; }
  // The page data as JSON and the entity tag of the document.
  virtual access::Outcome<server::DocumentBytes> ReadData(const base::Context& ctx) = 0;
  // Writes a version back.
  virtual access::Outcome<access::Result> Restore(const base::Context& ctx, const std::string& name,
                                                  const std::string& if_match, const std::string& save_id) = 0;
  // Writes a whole new document; only the exact entity tag read is accepted.
  virtual access::Outcome<access::Result> Save(const base::Context& ctx, const access::Save& save) = 0;
  // The bytes of one version.
  virtual access::Outcome<std::string> Version(const base::Context& ctx, const std::string& name) = 0;
  // Versions older than cursor (the id of the last version seen; "" for the newest), at most limit.
  virtual access::Outcome<access::HistoryPage> Versions(const base::Context& ctx, const std::string& cursor,
                                                        int64_t limit) = 0;
  // Writes page data or a sheet patch.
  virtual access::Outcome<access::Result> WriteData(const base::Context& ctx, const access::DataWrite& write) = 0;
};

// The access of the document at path ("document not reachable" when no site holds it).
base::Result<std::shared_ptr<DocumentAccess>> DocumentAccessFor(hoststate::App& a, const std::string& path);
// The same for a path DocumentPath resolved whose owner (OwnerOfResolved)
// the caller found already.
base::Result<std::shared_ptr<DocumentAccess>> DocumentAccessOf(hoststate::App& a, const std::string& resolved,
                                                               const Owner& owner);
// The interface's refusal for a document owner's refusal.
access::Error OwnerError(const server::OwnerError& e);
// Whether err is, or wraps, an error of the page's own data rules.
bool RulesAtFault(const base::Error& err);

}  // namespace fernwick::flows
