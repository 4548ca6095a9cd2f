// Two allowed pages whose kept-permission file gives each a read grant of
// ~/lib, as a core finds them at start: the shell's and the app's tests read
// these grants back.
#pragma once

#include <string>
#include <vector>

#include "tests/host/host_process.h"

namespace fernwick::testing {

struct SeededReadGrants {
  int port = 0;
  std::string one, two;           // the pages, ~/a/one.html and ~/b/two.html
  std::string lib;                // the granted folder
  std::vector<std::string> ids;   // the grants' ids, sorted
  std::string error;              // what could not be seeded; empty on success
};

// Writes the pages, the settings (port and site slugs), the trust store's
// allowances and save-tokens.json into f.
SeededReadGrants SeedReadGrants(HostFolders& f);

}  // namespace fernwick::testing
