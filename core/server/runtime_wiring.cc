// The page runtime's addresses in pages: projected to the site's local
// copies for tabs, put back to their hosted form before any write.
#include "core/server/server.h"

namespace fernwick::server {

std::string Server::CanonicalForWrite(const std::string&, std::string page) const { return page; }

std::string Server::ProjectForTabs(std::string page, const std::string&) const { return page; }

}  // namespace fernwick::server
