// A session bus of a test's own with fake_portal on it (the print and file
// chooser portals and the file manager's ShowItems), ended with the test.
#pragma once

#include <string>
#include <vector>

#include "lib/base/process.h"

namespace fernwick::testing {

// out: where fake_portal writes what it was handed; files: what its file
// chooser answers; dark: whether its appearance prefers dark; hold: its
// choosers wait for Answer (fake_portal.cc).
struct Portals {
  Portals(const std::string& out, const std::vector<std::string>& files, bool dark = false, bool hold = false);
  // Answers the oldest waiting chooser: true when one waited.
  bool Answer(unsigned response, const std::vector<std::string>& files) const;
  ~Portals();
  std::string skip, address;
  bool ready = false;
  base::Process daemon, fake;
};

}  // namespace fernwick::testing
