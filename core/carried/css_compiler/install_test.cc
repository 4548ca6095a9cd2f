#include "core/carried/css_compiler/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::tailwind {
namespace {

namespace fp = base::filepath;
using namespace std::chrono_literals;

std::string Gzip(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void SetAge(const std::string& path, std::chrono::seconds age) {
  const auto t = std::chrono::system_clock::now() - age;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  const struct timespec times[2] = {{s, 0}, {s, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// An install folder and a small program standing for the compiler.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = "#!/bin/sh\necho compiled\n";
    sum = Sum{base::Sha256Hex(program), static_cast<int64_t>(program.size())};
    dir = tmp.Sub("bin");
    version = fp::Join(dir, "4.1.17-" + sum.digest.substr(0, 12));
    path = fp::Join(version, "tailwindcss");
  }
  base::ScopedTempDir tmp{"fw-tailwind-install-"};
  std::string program, dir, version, path;
  Sum sum;
};

TEST_F(InstallTest, ExpandsTheProgramIntoItsVersionFolder) {
  ASSERT_TRUE(base::MkdirAll(fp::Join(dir, "4.1.16-aaaaaaaaaaaa")));
  ASSERT_TRUE(base::WriteFile(fp::Join(dir, "note.txt"), "stays"));
  auto got = Install(dir, "4.1.17", Gzip(program), sum);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, path);
  EXPECT_EQ(*base::ReadFile(path), program);
  EXPECT_EQ(base::Stat(path)->perm(), 0755);
  EXPECT_EQ(base::Stat(version)->perm(), 0700);
  // Other version folders go; plain files stay.
  EXPECT_FALSE(base::Exists(fp::Join(dir, "4.1.16-aaaaaaaaaaaa")));
  EXPECT_TRUE(base::Exists(fp::Join(dir, "note.txt")));
  EXPECT_EQ(base::ListDir(version)->size(), 1u);
}

// A program of the right size but other bytes, or without its execute bit,
// is replaced by a fresh expansion.
TEST_F(InstallTest, ReplacesAProgramThatIsNotTheCarriedOne) {
  const std::string other(program.size(), 'x');
  struct Case {
    std::string bytes;
    mode_t mode;
  } cases[] = {{other, 0755}, {program, 0644}};
  for (const Case& c : cases) {
    ASSERT_TRUE(base::MkdirAll(version));
    ASSERT_TRUE(base::WriteFile(path, c.bytes, c.mode));
    ASSERT_TRUE(base::Chmod(path, c.mode));
    EXPECT_FALSE(FileMatches(path, sum));
    auto got = Install(dir, "4.1.17", Gzip(program), sum);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(FileMatches(path, sum));
    EXPECT_EQ(base::Stat(path)->perm(), 0755);
    ASSERT_TRUE(base::RemoveAll(dir));
  }
}

TEST_F(InstallTest, OnlyOldExpansionsAreRemoved) {
  ASSERT_TRUE(base::MkdirAll(version));
  const std::string old = fp::Join(version, ".tailwindcss-old");
  const std::string young = fp::Join(version, ".tailwindcss-young");
  ASSERT_TRUE(base::WriteFile(old, "partial"));
  ASSERT_TRUE(base::WriteFile(young, "partial"));
  SetAge(old, 3600s);
  SetAge(young, 300s);
  ASSERT_TRUE(Install(dir, "4.1.17", Gzip(program), sum));
  EXPECT_FALSE(base::Exists(old));
  EXPECT_TRUE(base::Exists(young));
}

TEST_F(InstallTest, AProgramThatDoesNotMatchItsChecksumIsNotInstalled) {
  struct Case {
    std::string gz;
  } cases[] = {{Gzip(program + "more")}, {Gzip(program.substr(1))}, {Gzip("#!/bin/sh\necho compiles\n")}};
  for (const Case& c : cases) {
    auto got = Install(dir, "4.1.17", c.gz, sum);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "tailwind: bundled binary does not match its checksum");
    EXPECT_FALSE(base::Exists(path));
    EXPECT_TRUE(base::ListDir(version)->empty());  // the expansion is gone too
  }
  auto broken = Install(dir, "4.1.17", "not gzip", sum);
  ASSERT_FALSE(broken);
  EXPECT_FALSE(base::Exists(path));
}

// A program removed after it was installed is installed again.
TEST_F(InstallTest, ARemovedProgramIsInstalledAgain) {
  ASSERT_TRUE(Install(dir, "4.1.17", Gzip(program), sum));
  ASSERT_TRUE(base::Remove(path));
  auto again = Install(dir, "4.1.17", Gzip(program), sum);
  ASSERT_TRUE(again);
  EXPECT_TRUE(FileMatches(*again, sum));
}

TEST(ParseSum, Lines) {
  const std::string hex(64, 'a');
  struct Case {
    std::string line;
    std::string error;  // empty: parses
  } cases[] = {
      {hex + " 12\n", ""},
      {hex + "  12", ""},
      {hex + " 12 x\n", "tailwind: malformed bundled checksum"},
      {hex.substr(1) + " 12\n", "tailwind: malformed bundled checksum"},
      {"", "tailwind: malformed bundled checksum"},
      {hex + " 0\n", "tailwind: malformed bundled size"},
      {hex + " -3\n", "tailwind: malformed bundled size"},
      {hex + " 12k\n", "tailwind: malformed bundled size"},
  };
  for (const Case& c : cases) {
    auto s = ParseSum(c.line);
    if (c.error.empty()) {
      ASSERT_TRUE(s) << c.line;
      EXPECT_EQ(s->digest, hex);
      EXPECT_EQ(s->size, 12);
    } else {
      ASSERT_FALSE(s) << c.line;
      EXPECT_EQ(s.error().message(), c.error) << c.line;
    }
  }
}

}  // namespace
}  // namespace fernwick::tailwind
