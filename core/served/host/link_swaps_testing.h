// Hostile layouts for the tests of a served folder: one of its folders put
// aside with a symbolic link in its place, and the folder put back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lib/base/file_util.h"

namespace fernwick::servedhost::testing {

struct LinkSwaps {
  std::string root;  // the served folder, ending in "/"

  // rel (a path under root) becomes a link to target; the folder waits
  // beside it as rel + ".real".
  void Swap(const std::string& rel, const std::string& target) const {
    ASSERT_TRUE(base::Rename(root + rel, root + rel + ".real"));
    ASSERT_TRUE(base::Symlink(target, root + rel));
  }
  // The link at rel is removed and the folder put back.
  void PutBack(const std::string& rel) const {
    ASSERT_TRUE(base::Remove(root + rel));
    ASSERT_TRUE(base::Rename(root + rel + ".real", root + rel));
  }
};

}  // namespace fernwick::servedhost::testing
