// Data: the data interface of a site's pages. It answers data reads (GET
// /_/api, GET /_/api/{path...}, and a page address with a data query) and
// data writes (POST /_/api, POST /_/api/{path...}, POST /{path...}) through
// the data edit engine, which writes a page under its write lock down the
// save road's steps, and holds the waits of data writes for a recalculated
// save (POST /_/recalc/{token} notes them).
//
// Owns the recalculation waits. Built over the site, the page runtime, the
// live sync, the guard link and the save road; serving a page's file is
// asked through a function (the file routes sit above the data reads).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/data/rules/document.h"
#include "core/data/values/value.h"
#include "core/pages/data/data_read.h"
#include "core/pages/data/data_write.h"
#include "core/pages/data/recalc_waits.h"
#include "core/pages/guard/guard_link.h"
#include "core/pages/tabs/live.h"
#include "core/pages/runtime/page_runtime.h"
#include "core/pages/save/save_road.h"
#include "core/pages/session/file.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "lib/http/handler.h"

namespace fernwick::server::data {

// The components the data writes go through; each outlives Data.
struct Parts {
  const page_runtime::PageRuntime& runtime;
  const live::Live& live;
  const guard_link::GuardLink& guard_link;
  save::SaveRoad& save;
};

// Serves the home-relative path (the file routes' ServeFile).
using ServeFile =
    std::function<void(http::ResponseWriter& w, http::Request& r, std::string_view request_path, const DataMode& mode)>;

class Data {
 public:
  Data(const site::Site& site, Parts parts, ServeFile serve_file);
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes();

  // The data writes that wait for recalculated saves (none: nothing waits;
  // the site's own table unless replaced).
  void SetRecalcWaits(std::shared_ptr<RecalcWaits> waits) { recalc_waits_ = std::move(waits); }
  RecalcWaits* recalc_waits() const { return recalc_waits_.get(); }
  // Ends the waits of the site's own table.
  void Shutdown() { recalc_table_->Shutdown(); }

  // The data edit engine (data_edit.cc): one data write under the write
  // lock; a refusal, or none and what was written.
  std::pair<std::optional<DataRefusal>, DataWriteOutcome> WriteData(const std::shared_ptr<session::File>& doc,
                                                                    DataWriteInput in);
  // The commit of a data edit. REQUIRES: the write lock.
  DataCommit CommitDataEdit(session::File& doc, const StoredPage& stored, std::string markup, bool keep,
                            const std::string& host, bool read_required);
  // The data mode the query asks for; true when a 400 answer was written.
  bool DataModeForQuery(http::ResponseWriter& w, const http::Request& r, std::string_view file,
                        DataMode* mode) const;
  // Answers a data read of bytes read under the write lock or from the file.
  void WriteRead(http::ResponseWriter& w, const http::Request& r, std::string_view bytes, const DataMode& mode) const;

  // GET /_/api and GET /_/api/{path...} (data_read_route.cc).
  void HandleDataAPI(http::ResponseWriter& w, http::Request& r) const;
  // POST /_/api, POST /_/api/{path...} and POST /{path...} (data_write_route.cc).
  void HandleDataAPIWrite(http::ResponseWriter& w, http::Request& r);
  void HandleDataFileWrite(http::ResponseWriter& w, http::Request& r);
  // POST /_/recalc/{token} (recalc_note_route.cc).
  void HandleRecalcNote(http::ResponseWriter& w, http::Request& r);

 private:
  // Whether a program's write may register target through the Route hook:
  // a ".fernwick" file a trusted folder covers, not hidden, not internal.
  bool MayRegisterForWrite(const std::string& target) const;
  // Extracts and writes the 200 answer, or the data error answer; parsed,
  // when given, is the tree of bytes (a write's), read instead of parsing;
  // etag, when given, is the ETag of bytes (else worked out here).
  void WriteExtracted(http::ResponseWriter& w, std::string_view bytes, const std::optional<dataapi::Object>& meta,
                      bool stale, const DataMode& mode, dataapi::Document* parsed = nullptr,
                      std::string_view etag = {}) const;
  // The rules of the mode and their version.
  base::Result<std::pair<dataapi::Value, std::string>> RulesFor(dataapi::Document& doc, const DataMode& mode) const;
  const std::string& Host() const { return site_.Host(); }
  template <typename... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) const {
    site_.Logf(format, std::forward<Args>(args)...);
  }

  const site::Site& site_;
  Parts parts_;
  ServeFile serve_file_;
  // The waits of data writes (the save route reports to it unless tests
  // replace recalc_waits_).
  std::shared_ptr<RecalcWaitTable> recalc_table_ = std::make_shared<RecalcWaitTable>();
  std::shared_ptr<RecalcWaits> recalc_waits_ = recalc_table_;
};

}  // namespace fernwick::server::data
