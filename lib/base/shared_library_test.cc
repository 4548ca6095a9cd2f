#include "lib/base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace base {
namespace {

TEST(SharedLibrary, ResolvesFunctionsAndNamesWhatIsMissing) {
  auto libc = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().message();
  decltype(&::strlen) len = nullptr;
  decltype(&::strlen) nope = nullptr;
  decltype(&::strlen) nope2 = nullptr;
  std::string missing;
  libc->Resolve("strlen", len, missing);
  libc->Resolve("fernwick_no_such_function", nope, missing);
  libc->Resolve("fernwick_nor_this", nope2, missing);
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len("fernwick"), 8u);
  EXPECT_EQ(nope, nullptr);
  EXPECT_EQ(missing, "fernwick_no_such_function, fernwick_nor_this");

  auto gone = SharedLibrary::Open("libfernwick-missing.so.1");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(kNotExist));
  EXPECT_TRUE(gone.error().message().starts_with("cannot load libfernwick-missing.so.1: ")) << gone.error().message();
}

}  // namespace
}  // namespace base
