// The code of documents on disk as checks read it: a document rewritten
// with code of the same length, replaced, or behind a folder swapped is
// read again; a missing document, a folder
// and one past 50 MiB have no code.
#include "core/apps/bridge/disk_code.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/apps/bridge/fixture_testing.h"
#include "lib/base/file_util.h"

namespace fernwick::appbridge::testing {
namespace {

TEST(DiskCodes, ARewriteOfTheSameLengthIsReadAgain) {
  base::ScopedTempDir dir;
  const std::string path = dir.Sub("app.html");
  const std::string one = AppPage(R"(["clipboard"])", "let n = 1;");
  const std::string two = AppPage(R"(["clipboard"])", "let n = 2;");
  ASSERT_EQ(one.size(), two.size());
  ASSERT_TRUE(base::WriteFile(path, one));
  // Old enough to be remembered.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  DiskCodes codes;
  DiskCode first = codes.Of(path, false);
  EXPECT_EQ(first.hash, CodeOf(one));
  EXPECT_EQ(first.can, (std::vector<std::string>{"clipboard"}));
  EXPECT_TRUE(first.bytes.empty());
  EXPECT_EQ(codes.Of(path, false).hash, CodeOf(one));
  EXPECT_EQ(codes.Of(path, false).hash, CodeOf(one)) << "found unchanged, then watched";
  EXPECT_EQ(codes.Of(path, true).bytes, one);
  ASSERT_TRUE(base::WriteFile(path, two));
  EXPECT_EQ(codes.Of(path, false).hash, CodeOf(two));
  // A file put in its place under the same name is another file.
  ASSERT_TRUE(base::WriteFileAtomic(path, one));
  EXPECT_EQ(codes.Of(path, false).hash, CodeOf(one));
  // So is a folder on the way swapped for another, once the document was
  // remembered and watched.
  const std::string sub = dir.Sub("sub"), moved = dir.Sub("sub-old"), inner = sub + "/app.html";
  ASSERT_TRUE(base::MkdirAll(sub));
  ASSERT_TRUE(base::WriteFile(inner, one));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(codes.Of(inner, false).hash, CodeOf(one));
  EXPECT_EQ(codes.Of(inner, false).hash, CodeOf(one));
  ASSERT_EQ(::rename(sub.c_str(), moved.c_str()), 0);
  ASSERT_TRUE(base::MkdirAll(sub));
  ASSERT_TRUE(base::WriteFile(inner, two));
  EXPECT_EQ(codes.Of(inner, false).hash, CodeOf(two));
}

TEST(DiskCodes, WhatCannotBeUsedHasNoCode) {
  base::ScopedTempDir dir;
  DiskCodes codes;
  EXPECT_TRUE(codes.Of(dir.Sub("missing.html"), false).hash.empty());
  EXPECT_TRUE(codes.Of(dir.path(), false).hash.empty()) << "a folder";
  const std::string big = dir.Sub("big.html");
  ASSERT_TRUE(base::WriteFile(big, AppPage("[]", "let n = 1;")));
  ASSERT_EQ(::truncate(big.c_str(), 52428801), 0);
  EXPECT_TRUE(codes.Of(big, false).hash.empty()) << "past 50 MiB";
}

}  // namespace
}  // namespace fernwick::appbridge::testing
