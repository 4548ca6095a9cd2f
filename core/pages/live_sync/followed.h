// A followed document: the registered file and the site it was opened on.
#pragma once

#include <memory>

namespace fernwick::server::session {
class File;
}

namespace fernwick::livesync {

class Site;

struct Followed {
  std::shared_ptr<server::session::File> file;
  // The site whose tabs follow the document (null: none, as in tests of the
  // hub alone); outside-change pages are projected for its host.
  std::shared_ptr<Site> site;
};

}  // namespace fernwick::livesync
