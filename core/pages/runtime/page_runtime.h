// PageRuntime: the carried page runtime as a site serves it. Pages keep
// the runtime's hosted addresses on disk; a tab receives them projected to
// the site's local copies (GET /_/wispjs/...), and every write puts them
// back first. A page whose runtime is not carried is served as it is and
// logged once per page and reason.
//
// Owns those notices and whether the carried release knows the block
// editor's page format. Depends on the site alone; the file routes, the
// save road and the actions ask it.
#pragma once

#include <string>
#include <string_view>

#include "core/pages/runtime/runtime_assets.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server::page_runtime {

class PageRuntime {
 public:
  explicit PageRuntime(const site::Site& site);
  PageRuntime(const PageRuntime&) = delete;
  PageRuntime& operator=(const PageRuntime&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // Whether the carried release has the block editor's page format.
  bool HasPageFormat() const { return has_page_format_; }
  // Page bytes with runtime addresses and app scripts in their stored form.
  std::string CanonicalForWrite(std::string_view host, std::string page) const;
  // Page bytes with runtime addresses projected for a tab at page_url.
  // without_words: the page holds no wispruntime::kProjectionWords.
  std::string ProjectForTabs(std::string page, const std::string& page_url, bool without_words = false) const;
  // Whether ProjectForTabs may change page (false: it gives it as it is).
  bool MayProjectForTabs(std::string_view page, const std::string& page_url, bool without_words = false) const;
  // The page to answer r: runtime addresses projected to the local copies
  // (a page whose runtime is not carried is logged once and served as it is).
  // The runtime's start script is put into the page unless the answer comes
  // with a script policy of its own (inline_runtime false).
  std::string ProjectForServe(http::ResponseWriter& w, const http::Request& r, std::string page,
                              bool inline_runtime = true) const;

 private:
  const site::Site& site_;
  const bool has_page_format_;
  mutable RuntimeNotices notices_;
};

}  // namespace fernwick::server::page_runtime
