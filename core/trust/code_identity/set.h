// Set: the code identity of one page, both forms (codeset.h tells what each
// form hashes), with the signature tags and the outside scripts found on the way.
#pragma once

#include <string>
#include <vector>

namespace fernwick::codeset {

struct Set {
  std::string Hash;  // first form, 64 lower-case hexadecimal digits
  int Parts = 0;     // first-form parts hashed, duplicates counted
  std::vector<std::string> Signatures;  // content of each signature tag in the head
  std::vector<std::string> Unpinned;    // outside scripts without integrity, not from our hosts
  std::vector<std::string> Excused;     // outside scripts without integrity from our hosts
  std::vector<std::string> Pinned;      // scripts with a valid integrity token
  std::string HashV2;                   // second form
  int PartsV2 = 0;                      // distinct second-form parts
  std::vector<std::string> UnpinnedV2;  // second-form unpinned sources
  bool operator==(const Set&) const = default;
};

}  // namespace fernwick::codeset
