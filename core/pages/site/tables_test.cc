#include "core/pages/site/tables.h"

#include <string>

#include <gtest/gtest.h>

namespace fernwick::server {
namespace {

TEST(Tables, RecoveryCopyIDs) {
  const std::pair<std::string, bool> cases[] = {
      {"c1", true},
      {"a_B-9", true},
      {std::string(80, 'x'), true},
      {std::string(81, 'x'), false},
      {"", false},
      {"a/b", false},
      {"..", false},
      {"a b", false},
      {"a\nb", false},
  };
  for (const auto& [id, ok] : cases) EXPECT_EQ(ValidCopyID(id), ok) << id;
  EXPECT_EQ(RecalcOutcomeMessage("other"), "");
  EXPECT_TRUE(RecalcOutcomeMessage("timeout").ends_with("retry with ?timeout= up to 15000 ms."));
}

}  // namespace
}  // namespace fernwick::server
