// Programs: how programs reach a site's documents. Owns the site's page
// helper bus (wire::Core, loose wire: who is asking, which registered
// document a request is about, the save token that opens a document's
// helpers, the hooks of the program area) and answers document access
// by absolute path (program_access.h): reads, versions, saves, restores and
// data writes, the writes going down the save road and the data edit engine
// with the program mark set.
//
// Built over the site and the live sync; the save road and the data edit
// engine are handed in as functions. Reads take no document lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/pages/data/data_write.h"
#include "core/pages/tabs/live.h"
#include "core/pages/programs/program_access.h"
#include "core/pages/save/save_request.h"
#include "core/pages/session/file.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "core/agents/bus/adapters.h"
#include "lib/base/error.h"

namespace fernwick::wire {
class Core;
}

namespace fernwick::server::programs {

// What program access asks of the save road and the data edit engine.
struct Roads {
  // The one road of every page and program save.
  std::function<SaveResult(const std::shared_ptr<session::File>& doc, const SaveRequest& req)> save;
  // The document's history key. REQUIRES: the write lock.
  std::function<std::string(session::File& doc)> history_key_locked;
  // One data write through the data edit engine: a refusal, or none and what was written.
  std::function<std::pair<std::optional<DataRefusal>, DataWriteOutcome>(const std::shared_ptr<session::File>& doc,
                                                                         DataWriteInput in)>
      write_data;
};

class Programs {
 public:
  Programs(const site::Site& site, const live::Live& live, Roads roads);
  ~Programs();
  Programs(const Programs&) = delete;
  Programs& operator=(const Programs&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // The site's page helper bus.
  wire::Core& Wire() const { return *wire_; }

  // Document access for programs; path is the document's absolute path.
  // The bytes through the read guard and their entity tag (need not be registered).
  base::Result<DocumentBytes> ReadDocument(std::string_view path) const;
  // One version of the document's history.
  base::Result<std::string> ReadDocumentVersion(std::string_view path, std::string_view name) const;
  // Stores bytes as a plain-copy version of a registered document; its name.
  base::Result<std::string> KeepVersion(std::string_view path, std::string_view bytes) const;
  // A program save down the save road.
  OwnerResult<DocumentSaved> SaveDocument(std::string_view path, const DocumentSave& save) const;
  // Writes a named version back as a program save (save.html is not used).
  OwnerResult<DocumentSaved> RestoreDocument(std::string_view path, std::string_view name,
                                             const DocumentSave& save) const;
  // The page's data by its "api" rules as JSON, and the entity tag of its bytes.
  OwnerResult<DocumentBytes> ReadData(std::string_view path) const;
  // A program data write (or sheet patch) through the data edit engine.
  OwnerResult<DataWritten> WriteData(std::string_view path, const DataWrite& write) const;

  base::Result<std::string> SeedHandlerHistoryForTesting(session::File& doc) const { return SeedHandlerHistory(doc); }

 private:
  // Builds the site's page helper bus (loose_wire.cc).
  void InitWire();
  wire::AgentSessions SessionPolicy() const;
  // Keeps the document's current bytes as a version when a helper program
  // attaches as its handler: the history key ("" when the file is gone).
  base::Result<std::string> SeedHandlerHistory(session::File& doc) const;
  // The registered document a program names by its absolute path, if allowed.
  std::shared_ptr<session::File> WireDocumentAt(std::string_view abs) const;
  template <typename... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) const {
    site_.Logf(format, std::forward<Args>(args)...);
  }

  const site::Site& site_;
  const live::Live& live_;
  Roads roads_;
  std::unique_ptr<wire::Core> wire_;
};

}  // namespace fernwick::server::programs
