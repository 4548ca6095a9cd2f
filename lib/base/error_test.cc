#include "lib/base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace base {
namespace {

Result<int> Parse(std::string_view s) {
  if (s.empty()) return Fail("demo: empty input", kInvalid);
  return static_cast<int>(s.size());
}

Result<int> Twice(std::string_view s) {
  int n = TRY(Parse(s));
  return 2 * n;
}

Status OpenMissing() { return FailErrno("demo: open x", ENOENT); }

Status Outer() {
  TRY_WRAP(OpenMissing(), "outer");
  return Ok();
}

TEST(Error, TryPropagatesAndYieldsValues) {
  EXPECT_EQ(*Twice("abc"), 6);
  auto r = Twice("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "demo: empty input");
  EXPECT_TRUE(r.error().Is(kInvalid));
}

TEST(Error, WrapKeepsChainForIs) {
  auto r = Outer();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "outer: demo: open x: No such file or directory");
  EXPECT_TRUE(r.error().Is(kNotExist));
  EXPECT_FALSE(r.error().Is(kPermission));
  EXPECT_EQ(r.error().Errno(), ENOENT);
  EXPECT_EQ(fmt::format("{}", r.error()), r.error().message());
}

}  // namespace
}  // namespace base
