#include "core/sync/service_program/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/archive/archive_table.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace fernwick::servicerun {
namespace {

// A hard link to node, in these tables.
constexpr unsigned kHardLink = 1;

struct InstallEntry {
  std::string name;
  unsigned type = AE_IFREG;
  int perm = 0644;
  std::string data;
};

// A gzip-compressed tar archive of entries, in order.
std::string Pack(const std::vector<InstallEntry>& entries, const std::string& scratch) {
  const libarchive::ArchiveTable& ar = **libarchive::Archive();
  const std::string path = scratch + "/packed.tgz";
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  struct archive* a = ar.write_new();
  ar.write_add_filter_gzip(a);
  ar.write_set_format_pax_restricted(a);
  ar.write_open_fd(a, fd);
  for (const InstallEntry& e : entries) {
    struct archive_entry* en = ar.entry_new();
    ar.entry_set_pathname(en, e.name.c_str());
    ar.entry_set_filetype(en, e.type);
    ar.entry_set_perm(en, e.perm);
    ar.entry_set_size(en, static_cast<la_int64_t>(e.type == AE_IFREG ? e.data.size() : 0));
    if (e.type == AE_IFLNK) ar.entry_set_symlink(en, "elsewhere");
    if (e.type == kHardLink) {
      ar.entry_set_filetype(en, AE_IFREG);
      ar.entry_set_hardlink(en, "node");
    }
    ar.write_header(a, en);
    if (e.type == AE_IFREG && !e.data.empty()) ar.write_data(a, e.data.data(), e.data.size());
    ar.entry_free(en);
  }
  ar.write_close(a);
  ar.write_free(a);
  ::close(fd);
  return *base::ReadFile(path);
}

std::string ChecksumOf(const std::string& archive) {
  return fmt::format("{} {}\n", base::Sha256Hex(archive), archive.size());
}

std::vector<InstallEntry> WholeProgram() {
  return {{"./", AE_IFDIR, 0755, ""},
          {"./node", AE_IFREG, 0700, "#!/bin/sh\n"},
          {"./app/", AE_IFDIR, 0700, ""},
          {"./app/main.cjs", AE_IFREG, 0600, "main"},
          {"app/svc.cjs", AE_IFREG, 0664, "svc"},
          {"./app/lib//x.js", AE_IFREG, 0751, "x"}};
}

mode_t PermOf(const std::string& path) { return base::Lstat(path)->perm(); }

void Age(const std::string& path, std::chrono::seconds age) {
  const time_t t = ::time(nullptr) - age.count();
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

TEST(Install, UnpacksOnceWithFixedModes) {
  base::ScopedTempDir tmp;
  const std::string archive = Pack(WholeProgram(), tmp.path());
  const std::string sum = ChecksumOf(archive);
  const std::string root = tmp.Sub("service-runtime");
  const std::string dir = root + "/" + base::Sha256Hex(archive).substr(0, 16);
  auto cmd = Install({archive, sum}, root, false);
  ASSERT_TRUE(cmd) << cmd.error().message();
  EXPECT_EQ(*cmd, (std::vector<std::string>{dir + "/node", dir + "/app/main.cjs"}));
  EXPECT_EQ(*base::ReadFile(dir + "/.complete"), base::Sha256Hex(archive) + "\n");
  struct {
    std::string rel;
    mode_t perm;
  } modes[] = {{"", 0700},           {".complete", 0600},      {"node", 0755}, {"app/main.cjs", 0644},
               {"app/svc.cjs", 0644}, {"app/lib/x.js", 0755}};
  for (const auto& m : modes) EXPECT_EQ(PermOf(dir + "/" + m.rel), m.perm) << m.rel;
  EXPECT_EQ(PermOf(root), 0700);
  EXPECT_EQ(*base::ReadFile(dir + "/app/lib/x.js"), "x");
  // Only the version folder is left.
  auto left = base::ListDir(root);
  ASSERT_EQ(left->size(), 1u);

  // Complete: the archive is not read again, not even hashed (these bytes
  // would not match).
  std::string changed = archive;
  changed[changed.size() / 2] ^= 1;
  auto again = Install({changed, sum}, root, false);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *cmd);
}

TEST(Install, ReplacesAnIncompleteVersionFolder) {
  base::ScopedTempDir tmp;
  const std::string archive = Pack(WholeProgram(), tmp.path());
  const std::string root = tmp.Sub("rt");
  const std::string dir = root + "/" + base::Sha256Hex(archive).substr(0, 16);
  struct {
    std::string mark;
    bool node;
  } cases[] = {{std::string(64, 'e') + "\n", true}, {base::Sha256Hex(archive) + "\n", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(base::MkdirAll(dir + "/app"));
    ASSERT_TRUE(base::WriteFile(dir + "/.complete", c.mark));
    ASSERT_TRUE(base::WriteFile(dir + "/stale", "old"));
    if (c.node) {
      ASSERT_TRUE(base::WriteFile(dir + "/node", "old"));
    }
    ASSERT_TRUE(Install({archive, ChecksumOf(archive)}, root, false));
    EXPECT_FALSE(base::Exists(dir + "/stale"));
    EXPECT_EQ(*base::ReadFile(dir + "/node"), "#!/bin/sh\n");
    ASSERT_TRUE(base::RemoveAll(dir));
  }
}

TEST(Install, Failures) {
  base::ScopedTempDir tmp;
  const std::string whole = Pack(WholeProgram(), tmp.path());
  auto with = [&](InstallEntry extra) {
    std::vector<InstallEntry> e = WholeProgram();
    e.push_back(std::move(extra));
    return Pack(e, tmp.path());
  };
  std::string flipped = whole;
  flipped[flipped.size() / 2] ^= 1;
  struct Case {
    std::string name;
    std::string archive;
    std::string checksum;  // "" : the archive's own
    std::string error;
  } cases[] = {
      {"link", with({"app/l", AE_IFLNK, 0777, ""}), "",
       R"(service: extracting the bundled program: unsupported entry "app/l" (type 2))"},
      {"hard link", with({"app/h", kHardLink, 0755, ""}), "",
       R"(service: extracting the bundled program: unsupported entry "app/h" (type 1))"},
      {"fifo", with({"app/p", AE_IFIFO, 0644, ""}), "",
       R"(service: extracting the bundled program: unsupported entry "app/p" (type 6))"},
      {"up and out", with({"a/../../x", AE_IFREG, 0644, "x"}), "",
       R"(service: extracting the bundled program: unsafe path "a/../../x")"},
      {"absolute", with({"/etc/x", AE_IFREG, 0644, "x"}), "",
       R"(service: extracting the bundled program: unsafe path "/etc/x")"},
      {"backslash", with({"app\\x", AE_IFREG, 0644, "x"}), "",
       R"(service: extracting the bundled program: unsafe path "app\\x")"},
      {"one byte changed", flipped, ChecksumOf(whole), "service: bundled program does not match its checksum"},
      {"size differs", whole, fmt::format("{} {}\n", base::Sha256Hex(whole), whole.size() + 1),
       "service: bundled program does not match its checksum"},
      {"no node", Pack({{"app/main.cjs", AE_IFREG, 0644, "m"}}, tmp.path()), "",
       "service: the bundled program has no node"},
      {"no main", Pack({{"node", AE_IFREG, 0755, "n"}}, tmp.path()), "",
       "service: the bundled program has no app/main.cjs"},
      {"not gzip", "plain bytes", "", "service: extracting the bundled program: "},
      {"one field", whole, base::Sha256Hex(whole), "service: malformed bundled checksum"},
      {"short digest", whole, "abc 12", "service: malformed bundled checksum"},
      {"zero size", whole, base::Sha256Hex(whole) + " 0", "service: malformed bundled size"},
      {"size not decimal", whole, base::Sha256Hex(whole) + " 12x", "service: malformed bundled size"},
      {"none carried", "", "", "service: this build carries no service program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = tmp.Sub("rt-" + std::to_string(&c - cases));
    const std::string sum = c.checksum.empty() ? ChecksumOf(c.archive) : c.checksum;
    auto got = Install({c.archive, sum}, root, false);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message().starts_with(c.error)) << got.error().message();
    // Nothing of the extraction is left.
    auto left = base::ListDir(root);
    EXPECT_TRUE(!left || left->empty()) << left->size();
  }
}

TEST(Install, PrunesOtherVersionsAndStaleExtractions) {
  base::ScopedTempDir tmp;
  const std::string archive = Pack(WholeProgram(), tmp.path());
  const std::string sum = ChecksumOf(archive);
  const Bundle b{archive, sum};
  const std::string root = tmp.Sub("rt");
  auto first = Install(b, root, false);
  ASSERT_TRUE(first) << first.error().message();
  const std::string version = base::Sha256Hex(archive).substr(0, 16);
  auto seed = [&] {
    for (const char* d : {"0123456789abcdef", ".extract-aaaaaaaaaaaa", ".extract-bbbbbbbbbbbb"}) {
      ASSERT_TRUE(base::MkdirAll(root + "/" + d));
    }
    ASSERT_TRUE(base::WriteFile(root + "/plain", "kept"));
    Age(root + "/.extract-aaaaaaaaaaaa", std::chrono::minutes(5));
    Age(root + "/.extract-bbbbbbbbbbbb", std::chrono::hours(1));
  };
  auto names = [&] {
    std::vector<std::string> out;
    auto listed = base::ListDir(root);
    for (const auto& e : *listed) out.push_back(e.name);
    return out;
  };
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // Keeping others: only the hour-old extraction goes.
  seed();
  ASSERT_TRUE(Install(b, root, true));
  EXPECT_EQ(names(), sorted({".extract-aaaaaaaaaaaa", "0123456789abcdef", version, "plain"}));
  seed();
  ASSERT_TRUE(Install(b, root, false));
  EXPECT_EQ(names(), sorted({".extract-aaaaaaaaaaaa", version, "plain"}));
  seed();
  PruneOthers(b, root);
  EXPECT_EQ(names(), sorted({".extract-aaaaaaaaaaaa", version, "plain"}));
  // Without an archive, or with a malformed line, nothing is touched.
  seed();
  PruneOthers({"", ""}, root);
  PruneOthers({archive, "bad"}, root);
  EXPECT_EQ(names(), sorted({".extract-aaaaaaaaaaaa", ".extract-bbbbbbbbbbbb", "0123456789abcdef", version, "plain"}));
}

}  // namespace
}  // namespace fernwick::servicerun
