// ServingTest::AllowDocument, apart from the fixture so that only the tests
// that record allows link the tier store.
#include <fstream>

#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {

void ServingTest::AllowDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto set = codeset::Of(bytes);
  ASSERT_TRUE(set) << set.error().message();
  auto store = tier::Store::Open(f.config_dir + "/trust");
  ASSERT_TRUE(store) << store.error().message();
  ASSERT_TRUE(store->Allow(path, tier::BoundCode(*set)));
}

}  // namespace fernwick::testing
