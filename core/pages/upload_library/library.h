// Library: the uploads library as a site's pages reach it. POST
// /_/upload/{token} stores a file a page sends (in the page's assets
// folder, named by the library key) and GET /_/uploads/{path...} serves it
// back to any page of the site.
//
// Owns the library key (read or made once) and the spare worker that
// digests an upload's first bytes while its file is flushed; depends only
// on the Site. The site server wires it in; a served-folder front may too.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "lib/base/error.h"
#include "lib/base/spare_worker.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server::upload_library {

class Library {
 public:
  explicit Library(const site::Site& site);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // POST /_/upload/{token} (behind the same-origin gate).
  void HandleUpload(http::ResponseWriter& w, http::Request& r) const;
  // GET /_/uploads/{path...}.
  void HandleRead(http::ResponseWriter& w, http::Request& r) const;
  // The uploads library key, read or made once per site.
  base::Result<std::string> Key() const;

 private:
  const site::Site& site_;
  mutable std::mutex key_mu_;  // guards key_
  mutable std::string key_;
  // Digests the first bytes of an upload while its file is flushed.
  std::unique_ptr<base::SpareWorker> spare_ = std::make_unique<base::SpareWorker>();
};

// The JSON refusal of uploads: "code", "msg", "msgType" "error", "ok" false.
void WriteUploadError(http::ResponseWriter& w, int status, std::string_view code, std::string_view message);

}  // namespace fernwick::server::upload_library
