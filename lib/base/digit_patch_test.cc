#include "lib/base/digit_patch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

using Span = std::optional<std::pair<size_t, size_t>>;

TEST(DigitPatch, OnlyDigitsOfTheKindInsideOneBlockMakeASpan) {
  const std::string pad(490, 'x');
  const std::string at10 = pad + "\"updatedAt\": \"2025-03-04T09:11:10Z\"";
  const std::string hash_a = "{\"seen\":\"" + std::string(64, 'a') + "\"}";
  const std::string hash_b = "{\"seen\":\"" + std::string(32, '0') + std::string(32, 'f') + "\"}";
  struct Case {
    std::string name, before, after;
    PatchDigits digits;
    size_t most;
    Span want;
  };
  const std::vector<Case> cases = {
      {"equal", "{\"t\": \"09:11:12\"}", "{\"t\": \"09:11:12\"}", PatchDigits::kDecimal, kPatchBlock,
       std::pair<size_t, size_t>{17, 17}},
      {"equal and empty", "", "", PatchDigits::kHex, 64, std::pair<size_t, size_t>{0, 0}},
      {"one digit", "{\"t\": \"09:11:12\"}", "{\"t\": \"09:11:13\"}", PatchDigits::kDecimal, kPatchBlock,
       std::pair<size_t, size_t>{14, 15}},
      // Equal bytes between the changed digits are written as they are.
      {"digits apart", "{\"t\": \"09:11:19\"}", "{\"t\": \"09:12:10\"}", PatchDigits::kDecimal, kPatchBlock,
       std::pair<size_t, size_t>{11, 15}},
      {"a letter", "{\"t\": \"09:11:12\"}", "{\"t\": \"09:11:1x\"}", PatchDigits::kDecimal, kPatchBlock, std::nullopt},
      {"a hex letter is no decimal digit", "{\"t\": \"09:11:12\"}", "{\"t\": \"09:11:1a\"}", PatchDigits::kDecimal,
       kPatchBlock, std::nullopt},
      {"a hex letter", "{\"t\": \"09:11:12\"}", "{\"t\": \"09:11:1a\"}", PatchDigits::kHex, kPatchBlock,
       std::pair<size_t, size_t>{14, 15}},
      {"an upper-case hex letter", "{\"t\": \"09:11:12\"}", "{\"t\": \"09:11:1A\"}", PatchDigits::kHex, kPatchBlock,
       std::nullopt},
      {"another size", "{\"t\": \"09:11:12\"}", "{\"t\": \"09:11:123\"}", PatchDigits::kDecimal, kPatchBlock,
       std::nullopt},
      // (A change across the block boundary at 512 could land part written.)
      {"across blocks", at10, pad + "\"updatedAt\": \"2026-03-05T09:11:10Z\"", PatchDigits::kDecimal, kPatchBlock,
       std::nullopt},
      {"inside the second block", at10, pad + "\"updatedAt\": \"2025-03-04T09:11:20Z\"", PatchDigits::kDecimal,
       kPatchBlock, std::pair<size_t, size_t>{521, 522}},
      {"a whole hash", hash_a, hash_b, PatchDigits::kHex, 64, std::pair<size_t, size_t>{9, 73}},
      {"a hash longer than the most", hash_a, hash_b, PatchDigits::kHex, 63, std::nullopt},
      {"a hash in decimal", hash_a, hash_b, PatchDigits::kDecimal, 64, std::nullopt},
      {"changes at both ends", "1xxxxxxxx1", "2xxxxxxxx2", PatchDigits::kDecimal, kPatchBlock,
       std::pair<size_t, size_t>{0, 10}},
      {"changes at both ends, farther apart than the most", "1xxxxxxxx1", "2xxxxxxxx2", PatchDigits::kDecimal, 9,
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DigitPatch(c.before, c.after, c.digits, c.most), c.want) << c.name;
}

}  // namespace
}  // namespace base
