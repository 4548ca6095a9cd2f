// The page-format floor of the stored pages a folder's relays write over,
// judged once per file identity.
//
// A relay asks what floor the stored page states (a block-editor page's
// floor tag can lie anywhere in it). Reading a large page for that on every
// keystroke costs more than the relay itself, so each page's floor is kept
// by the file identity (device, inode, size, modification and change times)
// it had when read, while that identity was settled (base::SettledBefore:
// any later change shows in it). A page that still shows the identity is
// judged without a read; any write, rename or touch sends it back to a read.
// At most kMaxPageFloors pages are kept; past that the table starts anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "lib/base/file_identity.h"

namespace fernwick::servedlive {

inline constexpr size_t kMaxPageFloors = 256;

class PageFloors {
 public:
  // The floor the page at path states (pageadmission::PageFormatFloor), 0
  // when it cannot be read.
  int64_t Of(const std::string& path);
  // How many reads of pages it has made (for tests).
  size_t reads() const;

 private:
  struct Known {
    base::FileIdentity id;
    int64_t floor = 0;
  };
  mutable std::mutex mu_;
  std::map<std::string, Known> known_;  // guarded by mu_
  size_t reads_ = 0;                    // guarded by mu_
};

}  // namespace fernwick::servedlive
