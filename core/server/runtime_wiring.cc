// The page runtime's addresses in pages: projected to the site's local
// copies for tabs, put back to their hosted form before any write.
#include "core/server/runtime_assets.h"
#include "core/server/server.h"

namespace fernwick::server {

std::string Server::CanonicalForWrite(const std::string& host, std::string page) const {
  return CanonicalForWriteWithDir(host, site_.InternalDir(), std::move(page));
}

std::string Server::ProjectForTabs(std::string page, const std::string& page_url) const {
  return ProjectRuntimeHTML(std::move(page), page_url);
}

std::string Server::ProjectForServe(http::ResponseWriter& w, const http::Request& r, std::string page) const {
  return server::ProjectForServe(w, r, std::move(page), [this](std::string_view path, std::string_view text) {
    runtime_notices_.Report(site_.log(), path, text);
  });
}

}  // namespace fernwick::server
