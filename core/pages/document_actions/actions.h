// Actions: what a page may ask its host to do about its own document: show
// it in the file manager, open a path it names, open its history folder,
// export it, make a new document from it, install or open it as an app
// (POST /_/reveal/{token}, /_/open/, /_/versions-folder/, /_/export/,
// /_/new-document/, /_/install-app/, /_/open-app/), and the "actions"
// member of the document meta that announces them. Each action runs a
// hook; a missing hook answers 404.
//
// Owns the pace of new documents (one per 5 seconds per site). Depends on
// the Site, and on the page's stored form given at construction; the site
// server wires it in and its meta route asks it for DocumentActions.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/json/value.h"

namespace fernwick::server::document_actions {

// Page bytes with runtime addresses and app scripts in their stored form,
// for a page sent to host.
using StoredForm = std::function<std::string(std::string_view host, std::string page)>;

class Actions {
 public:
  Actions(const site::Site& site, StoredForm stored_form);
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // The "actions" member of a document's meta, none when nothing is offered.
  std::optional<json::Value> DocumentActions(const http::Request& r, const std::string& path) const;

  // The routes.
  void HandleReveal(http::ResponseWriter& w, http::Request& r) const;
  // POST /_/open/{token}: the OpenPath hook decides (open_path.cc).
  void HandleOpenPath(http::ResponseWriter& w, http::Request& r) const;
  void HandleVersionsFolder(http::ResponseWriter& w, http::Request& r) const;
  void HandleExport(http::ResponseWriter& w, http::Request& r) const;
  void HandleNewDocument(http::ResponseWriter& w, http::Request& r) const;
  void HandleInstallApp(http::ResponseWriter& w, http::Request& r) const;
  void HandleOpenApp(http::ResponseWriter& w, http::Request& r) const;

  // Takes a new-document turn at now (tests of the 5-second pace).
  bool TakeNewDocumentTurnForTesting(std::chrono::steady_clock::time_point now) const {
    return TakeNewDocumentTurn(now);
  }

 private:
  bool TakeNewDocumentTurn(std::chrono::steady_clock::time_point now) const;
  void RunAppAction(http::ResponseWriter& w, http::Request& r,
                    const std::function<base::Status(const std::string&)>& hook, std::string_view sentence) const;

  const site::Site& site_;
  StoredForm stored_form_;
  mutable std::mutex new_document_mu_;  // guards new_document_at_
  mutable std::chrono::steady_clock::time_point new_document_at_{};
};

}  // namespace fernwick::server::document_actions
