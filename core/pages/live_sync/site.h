// Site: what the live sync needs of one site server, with the server itself
// out of sight: its host, its registry, and a page as its tabs receive it.
// SiteLink (site_link.h) is the one implementation; the watcher and the
// streams hold sites through this interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fernwick::server::session {
class File;
class Manager;
}  // namespace fernwick::server::session

namespace fernwick::livesync {

class Site {
 public:
  virtual ~Site() = default;

  // The site's host name ("slug.localhost:port").
  virtual const std::string& Host() const = 0;
  // The site's registry.
  virtual const std::shared_ptr<server::session::Manager>& Sessions() const = 0;
  // The page as the site's tabs receive it; none once the site closed.
  virtual std::optional<std::string> ProjectPage(const server::session::File& doc, std::string_view bytes,
                                                 std::string_view key, const std::string& page_url) = 0;
};

}  // namespace fernwick::livesync
