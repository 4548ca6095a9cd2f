#include "lib/base/sha256_stops.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/base/crypto.h"

namespace base {
namespace {

// Whatever the other bytes and wherever they part from the hashed ones, the
// digest made from the stops is theirs.
TEST(Sha256Stops, TheDigestOfOtherBytesIsTheirsWhereverTheyPart) {
  std::string bytes;
  for (int i = 0; bytes.size() < 1000; i++) bytes += std::to_string(i * 7919) + ",";
  auto changed_at = [&](size_t at) {
    std::string out = bytes;
    out[at] ^= 1;
    return out;
  };
  // (A stride of 100 is kept as 128: whole blocks of the hash.)
  const Sha256Stops stops(SharedBytes(bytes), 100);
  EXPECT_EQ(stops.digest(), Sha256(bytes));
  const std::string others[] = {bytes,
                                changed_at(0),
                                changed_at(127),
                                changed_at(128),
                                changed_at(129),
                                changed_at(3 * 128 + 5),
                                changed_at(bytes.size() - 1),
                                bytes.substr(0, 256),
                                bytes.substr(0, 300),
                                bytes + "more",
                                bytes.substr(0, 640) + "x" + bytes.substr(640),
                                ""};
  for (const std::string& other : others) EXPECT_EQ(stops.DigestOf(other), Sha256(other)) << other;
  const Sha256Stops empty{SharedBytes(std::string())};
  EXPECT_EQ(empty.digest(), Sha256(""));
  EXPECT_EQ(empty.DigestOf(bytes), Sha256(bytes));

  // A digest told for bytes held elsewhere answers for those bytes (where
  // they lie, or a copy), and any other bytes get their own.
  const Sha256Stops viewed(std::string_view(bytes), Sha256(bytes));
  EXPECT_EQ(viewed.DigestOf(bytes), Sha256(bytes));
  for (const std::string& other : others) EXPECT_EQ(viewed.DigestOf(other), Sha256(other)) << other;
  EXPECT_EQ(viewed.DigestOf(std::string_view(bytes).substr(0, 10)), Sha256(bytes.substr(0, 10)));
}

}  // namespace
}  // namespace base
