#include "core/served/uploads/store.h"
#include "core/system/upload_store/names.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "core/served/storage/paths.h"
#include "core/served/uploads/refusal.h"
#include "core/served/uploads/names.h"
#include "core/served/uploads/upload_part.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/huge_buffer.h"

namespace fernwick::servedupload {
namespace {

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/uploads/assets-a")));
    served::ConsentPolicy policy;
    policy.trust.home = tmp.path();
    registry = std::make_unique<served::ConsentRegistry>(tmp.Sub("site"), policy);
  }
  base::Result<Stored> Put(std::string_view name, std::string_view content) {
    return StoreVia(*registry, tmp.Sub("site/uploads/assets-a"), name, content);
  }
  static base::Result<Stored> StoreVia(const served::ConsentRegistry& registry, const std::string& dir,
                                    std::string_view name, std::string_view content) {
    UploadFile file = TRY(UploadFile::Create(dir, name));
    TRY(file.Write(content));
    TRY(file.Sync());
    return StoreUpload(registry, "uploads/assets-a", name, file, base::Sha256Hex(content));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    auto list = base::ListDir(tmp.Sub("site/uploads/assets-a"));
    EXPECT_TRUE(list);
    if (list)
      for (const auto& e : *list) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  base::ScopedTempDir tmp;
  std::unique_ptr<served::ConsentRegistry> registry;
};

TEST_F(Store, SameBytesShareOneName) {
  const std::string hex = base::Sha256Hex("PNG");
  auto first = Put("photo.png", "PNG");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->name, "photo-" + hex.substr(0, 6) + ".png");
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->bytes, 3);
  auto again = Put("photo.png", "PNG");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name, first->name);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(Names(), std::vector<std::string>{first->name});
  EXPECT_EQ(*base::ReadFile(first->path), "PNG");
}

// Whole blocks at aligned addresses go straight to the disk, anything else
// through the page cache; whatever the mix, the stored file holds the bytes
// in order, and the same bytes again share its name.
TEST_F(Store, PiecesOfAnyAlignmentArriveInOrder) {
  auto memory = base::HugeBuffer::Allocate(1 << 20);
  ASSERT_TRUE(memory);
  char* const block = memory->data();  // aligned
  for (size_t i = 0; i < memory->size(); i++) block[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
  const size_t k = kPieceAlign;
  const struct {
    std::string name;
    std::vector<std::vector<std::string_view>> calls;  // each call's pieces
  } cases[] = {
      {"whole blocks in one call", {{{block, 4 * k}, {block + 4 * k, 2 * k}}}},
      {"whole blocks then a short end", {{{block, 2 * k}, {block + 2 * k, 3 * k}, {block + 5 * k, 100}}}},
      {"a short piece first", {{{block, 100}}, {{block + 100, 2 * k}, {block + 2 * k + 100, k}}}},
      {"a piece off its block", {{{block + 1, 2 * k}}, {{block + 8 * k, k}}, {{block + 9 * k, 5}}}},
      {"blocks then one by one", {{{block, k}}, {{block + k, k}, {block + 2 * k, k}}, {{block + 3 * k, 7}}}},
  };
  for (const auto& c : cases) {
    auto file = UploadFile::Create(tmp.Sub("site/uploads/assets-a"), "mix.bin");
    ASSERT_TRUE(file) << c.name;
    std::string want;
    for (const auto& pieces : c.calls) {
      ASSERT_TRUE(file->Write(std::span(pieces))) << c.name;
      for (std::string_view p : pieces) want.append(p);
    }
    EXPECT_EQ(file->size(), static_cast<int64_t>(want.size())) << c.name;
    ASSERT_TRUE(file->Sync()) << c.name;
    auto stored = StoreUpload(*registry, "uploads/assets-a", "mix.bin", *file, base::Sha256Hex(want));
    ASSERT_TRUE(stored) << c.name << ": " << stored.error().message();
    EXPECT_TRUE(*base::ReadFile(stored->path) == want) << c.name;
    auto again = Put("mix.bin", want);
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(again->name, stored->name) << c.name;
    EXPECT_FALSE(again->created) << c.name;
  }
}

TEST_F(Store, OtherBytesPushToLongerNames) {
  const std::string hex = base::Sha256Hex("PNG");
  const std::string dir = tmp.Sub("site/uploads/assets-a/");
  ASSERT_TRUE(base::WriteFile(dir + "photo-" + hex.substr(0, 6) + ".png", "other", 0644));
  auto got = Put("photo.png", "PNG");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->name, "photo-" + hex.substr(0, 8) + ".png");
  EXPECT_EQ(*base::ReadFile(got->path), "PNG");
  // A folder holding a name is passed over as well.
  ASSERT_TRUE(base::MkdirAll(dir + "x-" + hex.substr(0, 6) + ".png"));
  auto past_dir = Put("x.png", "PNG");
  ASSERT_TRUE(past_dir) << past_dir.error().message();
  EXPECT_EQ(past_dir->name, "x-" + hex.substr(0, 8) + ".png");
}

TEST_F(Store, EveryCandidateTaken) {
  const std::string hex = base::Sha256Hex("PNG");
  for (size_t n = kFirstDigits; n <= kLastDigits; n += 2)
    ASSERT_TRUE(base::WriteFile(tmp.Sub("site/uploads/assets-a/" + uploads::StoredName("p", hex, n, ".png")), "x", 0644));
  auto got = Put("p.png", "PNG");
  ASSERT_FALSE(got);
  EXPECT_EQ(RefusalStatus(got.error()), 409);
  EXPECT_EQ(got.error().message(), kNoFreeName);
  EXPECT_EQ(Names().size(), 14u);  // no temporary left behind
}

TEST_F(Store, PathRefusalsEndTheUpload) {
  auto got = Put("a\\b.png", "PNG");
  ASSERT_FALSE(got);
  EXPECT_EQ(RefusalStatus(got.error()), 400);
  EXPECT_EQ(got.error().message(), served::kInvalidPath);
  EXPECT_TRUE(Names().empty());
}

TEST_F(Store, RacingUploadsOfOneContentMakeOneWholeFile) {
  const std::string content(4 << 20, 'q');
  const std::string hex = base::Sha256Hex(content);
  std::vector<base::Result<Stored>> results(8, base::Fail("not run"));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); i++)
    threads.emplace_back([&, i] { results[i] = StoreVia(*registry, tmp.Sub("site/uploads/assets-a"), "big.bin", content); });
  for (auto& t : threads) t.join();
  int created = 0;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->name, "big-" + hex.substr(0, 6) + ".bin");
    created += r->created;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"big-" + hex.substr(0, 6) + ".bin"});
  EXPECT_EQ(*base::ReadFile(results[0]->path), content);
}

}  // namespace
}  // namespace fernwick::servedupload

namespace fernwick::servedupload {
namespace {

TEST_F(Store, TemporariesOfKilledWritersGoOnTheNextStore) {
  const std::string dir = tmp.Sub("site/uploads/assets-a/");
  // A writer that no longer runs (no process has this id) and this one.
  ASSERT_TRUE(base::WriteFile(dir + ".p.png.999999999.1.tmp", "half", 0644));
  const std::string mine = ".p.png." + std::to_string(::getpid()) + ".999999.tmp";
  ASSERT_TRUE(base::WriteFile(dir + mine, "mine", 0644));
  auto got = Put("p.png", "PNG");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(Names(), (std::vector<std::string>{mine, got->name}));
}

}  // namespace
}  // namespace fernwick::servedupload
