// The page runtime's addresses in pages: projected to the site's local
// copies for tabs, put back to their hosted form before any write.
#include "core/pages/runtime/page_runtime.h"

#include "core/carried/app_scripts/script_route.h"
#include "core/carried/page_runtime/releases.h"

namespace fernwick::server::page_runtime {

PageRuntime::PageRuntime(const site::Site& site)
    : site_(site), has_page_format_(wispruntime::SelectedReleaseHas("src/core/page-format.js")) {}

std::string PageRuntime::CanonicalForWrite(std::string_view host, std::string page) const {
  return CanonicalForWriteWithDir(host, site_.InternalDir(), std::move(page));
}

std::string PageRuntime::ProjectForTabs(std::string page, const std::string& page_url, bool without_words) const {
  return ProjectRuntimeHTML(std::move(page), page_url, without_words);
}

std::string PageRuntime::ProjectForServe(http::ResponseWriter& w, const http::Request& r, std::string page,
                                         bool inline_runtime) const {
  return page_runtime::ProjectForServe(
      w, r, std::move(page),
      [this](std::string_view path, std::string_view text) { notices_.Report(site_.log(), path, text); },
      inline_runtime);
}

bool PageRuntime::MayProjectForTabs(std::string_view page, const std::string& page_url, bool without_words) const {
  return RuntimeHTMLMayChange(page, page_url, without_words);
}

site::RouteHandlers PageRuntime::Routes() const {
  return {{"GET /_/wispjs/{rest...}", [](http::ResponseWriter& w, http::Request& r) { HandleRuntimeAsset(w, r); }},
          {"GET /_/appscript/{rest...}", [this](http::ResponseWriter& w, http::Request& r) {
             pageapps::ServeCachedScript(w, r, site_.InternalDir());
           }}};
}

}  // namespace fernwick::server::page_runtime
