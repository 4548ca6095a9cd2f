#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/system/upload_store/library_dir.h"
#include "core/system/upload_store/names.h"
#include "core/system/upload_store/piece_pipe.h"
#include "core/system/upload_store/store.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/spare_worker.h"

namespace fernwick::uploads {
namespace {

namespace fp = base::filepath;

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST(UploadNames, SplitFolderAndSegment) {
  struct Case {
    std::string in, stem, ext;
  } split[] = {
      {"C:\\Photos\\Beach.JPG", "Beach", ".JPG"}, {".env", "env", ""},      {"archive.tar.gz", "archive.tar", ".gz"},
      {"", "file", ""},                            {"...", "file", ""},      {"a/b/.x.png", "x", ".png"},
      {std::string("ph\0oto.png", 10), "photo", ".png"}, {".png.", "png", "."},
      // Stems trimmed (at a character's start) so that stem, "-", 64 digits
      // and the extension fit in 255 bytes.
      {std::string(219, 'a') + ".JPG", std::string(186, 'a'), ".JPG"},
      {Repeat("\xe6\xb5\xb7", 73) + ".JPG", Repeat("\xe6\xb5\xb7", 62), ".JPG"},
      {"x" + Repeat("\xe6\xb5\xb7", 73) + ".png", "x" + Repeat("\xe6\xb5\xb7", 61), ".png"},
      {std::string(186, 'b') + ".JPG", std::string(186, 'b'), ".JPG"},
      // An extension longer than 32 bytes stays in the stem.
      {"a." + std::string(40, 'x'), "a." + std::string(40, 'x'), ""},
      {"a." + std::string(300, 'x'), "a." + std::string(188, 'x'), ""},
  };
  for (const auto& c : split) {
    auto s = SplitUploadName(c.in);
    EXPECT_EQ(s.stem, c.stem) << c.in;
    EXPECT_EQ(s.ext, c.ext) << c.in;
  }
  struct Folder {
    std::string path, want;
  } folders[] = {
      {"/h/Trip Plan (2024).html", "assets-trip-plan-2024"}, {"/h/Über.fernwick", "assets-ber"},
      {"/h/plan.HTML", "assets-plan"},                      {"/h/--.html", "assets-document"},
      {"/h/a--b__c.txt", "assets-a-b__c-txt"},              {"/h/notes.xhtml", "assets-notes"},
      {"Notes/Trip Plan.html", "assets-trip-plan"},          {"Read Me!.html", "assets-read-me"},
      {"!!.html", "assets-document"},                        {"a.HTM", "assets-a"},
      {"b.Fernwick", "assets-b"},                            {"--x__y--.html", "assets-x__y"},
      {"a.html.html", "assets-a-html"},
  };
  for (const auto& f : folders) EXPECT_EQ(AssetsFolderName(f.path), f.want) << f.path;
  EXPECT_EQ(AssetsDirFor("/d/Trip Plan.html"), std::make_pair(std::string("/d/assets-Trip Plan"),
                                                               std::string("assets-Trip Plan")));
  EXPECT_EQ(AssetsDirFor("/d/data.json").second, "assets-data.json");
  EXPECT_EQ(HostPathSegment("my photo-ä~.png"), "my%20photo-%C3%A4~.png");
  EXPECT_EQ(HostPathSegment("a b~_.-Z9"), "a%20b~_.-Z9");
  EXPECT_EQ(HostPathSegment("é/%"), "%C3%A9%2F%25");
  EXPECT_EQ(StoredName("photo", "0123456789abcdef", 6, ".png"), "photo-012345.png");
  EXPECT_EQ(StoredName("x", "0123456789abcdef", 8, ""), "x-01234567");
  EXPECT_EQ(UploadDigest("k", "assets-a", "x"), base::HmacSha256Hex("k", std::string("assets-a\0x", 10)));
  EXPECT_NE(UploadDigest("k", "assets-a", "x"), UploadDigest("k", "assets-b", "x"));
}

class Library : public ::testing::Test {
 protected:
  base::ScopedTempDir tmp{"fw-uploads-"};
  std::string lib = tmp.Sub("lib");
  void SetUp() override { ASSERT_TRUE(base::MkdirAll(lib, 0755)); }
};

TEST_F(Library, KeyIsMadeOnceAndWrongLengthsFail) {
  auto k1 = LoadOrCreateLibraryKey(lib);
  ASSERT_TRUE(k1) << k1.error().message();
  EXPECT_EQ(k1->size(), 32u);
  auto st = base::Stat(fp::Join(lib, ".library-key"));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->mode & 0777, 0600u);
  EXPECT_EQ(*LoadOrCreateLibraryKey(lib), *k1);
  // Racing creators agree on one key; no temporary file stays.
  base::ScopedTempDir other{"fw-uploads-race-"};
  std::vector<std::string> keys(8);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < keys.size(); ++i)
    ts.emplace_back([&, i] { keys[i] = LoadOrCreateLibraryKey(other.path()).value_or(""); });
  for (auto& t : ts) t.join();
  for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
  EXPECT_EQ(base::ListDir(other.path())->size(), 1u);

  ASSERT_TRUE(base::WriteFile(fp::Join(lib, ".library-key"), std::string(31, 'k')));
  auto bad = LoadOrCreateLibraryKey(lib);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "uploads: .library-key in " + lib + " is 31 bytes, want 32: delete it and upload again");
  EXPECT_EQ(base::ReadFile(fp::Join(lib, ".library-key"))->size(), 31u);  // never replaced
}

TEST_F(Library, SameContentOneFileOtherContentLongerName) {
  const std::string key(32, 'k');
  auto a = StoreUpload(lib, "assets-plan", "photo", ".png", key, "PNGDATA");
  ASSERT_TRUE(a) << a.error().message();
  const std::string digest = UploadDigest(key, "assets-plan", "PNGDATA");
  EXPECT_EQ(*a, "photo-" + digest.substr(0, 32) + ".png");
  EXPECT_EQ(*StoreUpload(lib, "assets-plan", "photo", ".png", key, "PNGDATA"), *a);
  const std::string dir = fp::Join(lib, "assets-plan");
  EXPECT_EQ(base::ListDir(dir)->size(), 1u);
  EXPECT_EQ(base::Stat(fp::Join(dir, *a))->mode & 0777, 0644u);
  EXPECT_EQ(base::Stat(dir)->mode & 0777, 0755u);

  // A name taken by other bytes moves on to 34 digits.
  const std::string digest2 = UploadDigest(key, "assets-plan", "OTHER");
  ASSERT_TRUE(base::WriteFile(fp::Join(dir, "photo-" + digest2.substr(0, 32) + ".png"), "squatter", 0644));
  EXPECT_EQ(*StoreUpload(lib, "assets-plan", "photo", ".png", key, "OTHER"), "photo-" + digest2.substr(0, 34) + ".png");

  // The assets folder must be a real folder.
  ASSERT_TRUE(base::Symlink(tmp.path(), fp::Join(lib, "assets-link")));
  auto refused = StoreUpload(lib, "assets-link", "photo", ".png", key, "X");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "uploads: assets-link is not a folder");
  ASSERT_TRUE(base::WriteFile(fp::Join(lib, "assets-file"), "x"));
  EXPECT_FALSE(StoreUpload(lib, "assets-file", "photo", ".png", key, "X"));
}

// A writer fed in pieces of every size names and stores exactly what one
// piece would; one given up before Finish leaves nothing in the folder.
TEST_F(Library, PiecesStoreTheSameAndAnUnfinishedUploadLeavesNothing) {
  const std::string key(32, 'k');
  // More than the writer writes itself before its thread takes over.
  const std::string content = base::RandomBytes(5 << 20);
  auto w = UploadWriter::Begin(lib, "assets-plan", key);
  ASSERT_TRUE(w) << w.error().message();
  for (size_t at = 0, n = 1; at < content.size(); at += n, n = n * 7 % 400'009 + 1) {
    std::span<char> buf = w->Buffer();
    n = std::min({n, buf.size(), content.size() - at});
    std::copy_n(content.data() + at, n, buf.data());
    ASSERT_TRUE(w->Commit(n));
  }
  EXPECT_EQ(w->size(), static_cast<int64_t>(content.size()));
  auto name = w->Finish("photo", ".png");
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "photo-" + UploadDigest(key, "assets-plan", content).substr(0, 32) + ".png");
  const std::string dir = fp::Join(lib, "assets-plan");
  EXPECT_EQ(*base::ReadFile(fp::Join(dir, *name)), content);
  EXPECT_EQ(*StoreUpload(lib, "assets-plan", "photo", ".png", key, content), *name);

  {
    auto dropped = UploadWriter::Begin(lib, "assets-plan", key);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->Write("half an upload"));
    EXPECT_EQ(base::ListDir(dir)->size(), 2u);  // the stored file and the temporary one
  }
  ASSERT_EQ(base::ListDir(dir)->size(), 1u);
  EXPECT_EQ(base::ListDir(dir)->front().name, *name);
}

// Sizes on both sides of the writer's pieces (256 KiB) and of the bytes it
// holds in memory before its threads take over (2 MiB), fed in reads of
// several sizes: each stores exactly its bytes under the name of its
// digest. A writer given up at any of those points leaves nothing behind.
// Each size is stored without a spare worker, with a free one (which
// digests the held bytes beside the flush, as far as it gets before the
// flush ends) and with a busy one (which refuses the task).
TEST_F(Library, SizesAroundPiecesAndHeldBytesStoreExactly) {
  const std::string key(32, 'k');
  constexpr size_t kPiece = 256 << 10;
  constexpr size_t kHeld = 2 << 20;
  const size_t sizes[] = {0,         1,         kPiece - 1, kPiece,        kPiece + 1,
                          kHeld - 1, kHeld,     kHeld + 1,  kHeld + kPiece, 3 * kHeld + 4099};
  const size_t reads[] = {65536, 4099, SIZE_MAX};
  const std::string all = base::RandomBytes(3 * kHeld + 4099);
  const std::string dir = fp::Join(lib, "assets-plan");
  base::SpareWorker free_spare, busy_spare;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  ASSERT_TRUE(busy_spare.TryPost([gate] { gate.wait(); }));
  // The one task that may wait behind the running one: the store's is refused.
  while (!busy_spare.TryPost([] {})) std::this_thread::yield();
  base::SpareWorker* spares[] = {nullptr, &free_spare, &busy_spare};
  for (size_t size : sizes) {
    for (size_t read : reads) {
      for (base::SpareWorker* spare : spares) {
        SCOPED_TRACE(testing::Message() << size << " bytes in reads of " << read << ", spare worker "
                                        << (spare == nullptr ? "none" : spare == &free_spare ? "free" : "busy"));
        std::string content = all.substr(0, size);
        if (size > 0) content[0] = static_cast<char>(read);  // other content for each way of reading
        if (size > 1) content[1] = static_cast<char>(spare == nullptr ? 0 : spare == &free_spare ? 1 : 2);
        auto w = UploadWriter::Begin(lib, "assets-plan", key, spare);
        ASSERT_TRUE(w) << w.error().message();
        for (size_t at = 0; at < size;) {
          std::span<char> buf = w->Buffer();
          ASSERT_FALSE(buf.empty());
          size_t n = std::min({read, buf.size(), size - at});
          std::copy_n(content.data() + at, n, buf.data());
          ASSERT_TRUE(w->Commit(n));
          at += n;
        }
        // A reader asks for room once more before it learns that the part
        // has ended.
        ASSERT_FALSE(w->Buffer().empty());
        EXPECT_EQ(w->size(), static_cast<int64_t>(size));
        auto name = w->Finish("photo", ".bin");
        ASSERT_TRUE(name) << name.error().message();
        EXPECT_EQ(*name, "photo-" + UploadDigest(key, "assets-plan", content).substr(0, 32) + ".bin");
        EXPECT_EQ(*base::ReadFile(fp::Join(dir, *name)), content);
        ASSERT_TRUE(base::Remove(fp::Join(dir, *name)));
      }
    }
    {
      auto cut = UploadWriter::Begin(lib, "assets-plan", key, &free_spare);
      ASSERT_TRUE(cut);
      ASSERT_TRUE(cut->Write(std::string_view(all).substr(0, size)));
    }
    EXPECT_TRUE(base::ListDir(dir)->empty()) << size;
  }
  release.set_value();
}

// Temporary files a crash left are removed once they are an hour old.
TEST_F(Library, OldLeftoversAreSwept) {
  const std::string dir = fp::Join(lib, "assets-old");
  ASSERT_TRUE(base::MkdirAll(dir, 0755));
  auto age = [](const std::string& path, int seconds) {
    struct timespec t[2];
    ::clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  };
  for (const char* name : {".upload-0123456789abcdef.tmp", ".upload-fresh000000000.tmp", "kept.png"})
    ASSERT_TRUE(base::WriteFile(fp::Join(dir, name), "x"));
  ASSERT_TRUE(base::WriteFile(fp::Join(lib, ".library-key.tmp-0123456789abcdef"), "x"));
  age(fp::Join(dir, ".upload-0123456789abcdef.tmp"), 2 * 3600);
  age(fp::Join(dir, "kept.png"), 2 * 3600);
  age(fp::Join(lib, ".library-key.tmp-0123456789abcdef"), 2 * 3600);

  auto key = LoadOrCreateLibraryKey(lib);
  ASSERT_TRUE(key);
  EXPECT_FALSE(base::Exists(fp::Join(lib, ".library-key.tmp-0123456789abcdef")));
  ASSERT_TRUE(StoreUpload(lib, "assets-old", "a", ".png", *key, "A"));
  auto listed = base::ListDir(dir);
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.name);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], ".upload-fresh000000000.tmp");  // young: may be an upload in progress
  EXPECT_TRUE(names[1].starts_with("a-"));
  EXPECT_EQ(names[2], "kept.png");
}

TEST(LibraryFolder, SameContentAndCopies) {
  base::ScopedTempDir tmp{"fw-uploads-dir-"};
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a"), "same bytes"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("b"), "same bytes"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("c"), "same bytez"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("d"), "same"));
  ASSERT_TRUE(base::Symlink(tmp.Sub("a"), tmp.Sub("link")));
  auto dir = LibraryDir::Open(tmp.path());
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->SameContent("a", "b"));
  for (const char* other : {"c", "d", "missing", "link", "..", "x/y"}) EXPECT_FALSE(dir->SameContent("a", other)) << other;

  ASSERT_TRUE(dir->CopyExclusive("a", "copy", 0644));
  EXPECT_TRUE(dir->SameContent("a", "copy"));
  EXPECT_EQ(base::Stat(tmp.Sub("copy"))->mode & 0777, 0644u);
  auto taken = dir->CopyExclusive("c", "copy", 0644);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Errno(), EEXIST);
  EXPECT_TRUE(dir->SameContent("a", "copy"));  // untouched
  EXPECT_FALSE(dir->CopyExclusive("link", "copy2", 0644));
  EXPECT_FALSE(base::Exists(tmp.Sub("copy2")));
}

// Every consumer sees every piece in order, whatever the number of buffers
// and wherever the pieces pass from Commit to the threads (never, after
// 5 pieces, at once); a failing consumer is answered by Wait and holds
// nothing up; a pipe given up with pieces pending ends.
TEST(PiecePipe, ConsumersSeeEveryPieceInOrder) {
  const std::string data = base::RandomBytes(1 << 20);
  struct Case {
    size_t min, max, inline_bytes;
  };
  for (auto [min, max, inline_bytes] : {Case{1, 1, 0}, Case{2, 3, 0}, Case{3, 64, 0}, Case{2, 3, 5000},
                                        Case{1, 1, SIZE_MAX}}) {
    std::string seen;
    base::HmacSha256Hasher mac("key");
    int pieces = 0;
    std::vector<PiecePipe::Consumer> to = {
        [&](std::string_view p) {
          seen.append(p);
          return base::Status();
        },
        [&](std::string_view p) {
          mac.Update(p);
          return base::Status();
        },
        [&](std::string_view) -> base::Status {
          if (++pieces == 3) return base::Fail("disk full");
          return {};
        }};
    PiecePipe pipe(std::move(to), min, max, 1000, inline_bytes);
    for (size_t at = 0; at < data.size(); at += 1000) {
      std::span<char> buf = pipe.Next();
      size_t n = std::min<size_t>(1000, data.size() - at);
      std::copy_n(data.data() + at, n, buf.data());
      pipe.Commit(n);
    }
    ASSERT_TRUE(pipe.Wait(0));
    EXPECT_TRUE(seen == data) << min << "/" << max << " inline " << inline_bytes;
    ASSERT_TRUE(pipe.Wait(1));
    EXPECT_EQ(mac.FinalHex(), base::HmacSha256Hex("key", data));
    auto failed = pipe.Wait(2);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "disk full");
    EXPECT_EQ(pieces, 3);
  }
  std::atomic<bool> release{false};
  PiecePipe dropped({[&](std::string_view) {
                      while (!release) std::this_thread::yield();
                      return base::Status();
                    }},
                    2, 2, 1 << 20);
  for (int i = 0; i < 2; ++i) dropped.Commit(dropped.Next().size());
  release = true;
}

}  // namespace
}  // namespace fernwick::uploads
