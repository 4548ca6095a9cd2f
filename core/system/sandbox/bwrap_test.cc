#include "core/system/sandbox/bwrap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/system/sandbox/program_files.h"
#include "core/system/sandbox/seccomp_filter.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::sandbox {
namespace {

// The position of the run of items in args, or npos.
size_t Find(const std::vector<std::string>& args, const std::vector<std::string>& items) {
  auto it = std::search(args.begin(), args.end(), items.begin(), items.end());
  return it == args.end() ? std::string::npos : static_cast<size_t>(it - args.begin());
}

TEST(Bwrap, LinksOnTheWayToAFileAreMadeAgain) {
  base::ScopedTempDir dir("fw-bwrap-");
  const std::string d = dir.path();
  ASSERT_TRUE(base::MkdirAll(d + "/real/x86"));
  ASSERT_TRUE(base::WriteFile(d + "/real/x86/libz.so.1.2", "elf"));
  ASSERT_EQ(symlink("libz.so.1.2", (d + "/real/x86/libz.so.1").c_str()), 0);
  ASSERT_EQ(symlink("real", (d + "/lib").c_str()), 0);                        // relative, like /lib -> usr/lib
  ASSERT_EQ(symlink((d + "/lib/x86").c_str(), (d + "/arch").c_str()), 0);     // absolute, through another link
  Confinement c;
  c.bwrap = "bwrap";
  c.read_only = {d + "/arch/libz.so.1", d + "/lib/x86/libz.so.1.2"};
  c.env = {{"TZ", "UTC"}};
  c.dir = d;
  c.seccomp_fd = 3;
  c.argv = {"/usr/bin/node", "x.cjs"};
  auto args = BwrapArgv(c);
  ASSERT_TRUE(args) << args.error().message();
  const std::vector<std::string>& a = *args;
  EXPECT_EQ(a[0], "bwrap");
  for (const char* flag : {"--unshare-all", "--die-with-parent", "--disable-userns", "--clearenv"}) {
    EXPECT_NE(Find(a, {flag}), std::string::npos) << flag;
  }
  const size_t tmp = Find(a, {"--dir", "/tmp"});
  const size_t arch = Find(a, {"--symlink", d + "/lib/x86", d + "/arch"});
  const size_t lib = Find(a, {"--symlink", "real", d + "/lib"});
  const size_t so = Find(a, {"--symlink", "libz.so.1.2", d + "/real/x86/libz.so.1"});
  const size_t bind = Find(a, {"--ro-bind", d + "/real/x86/libz.so.1.2", d + "/real/x86/libz.so.1.2"});
  ASSERT_NE(tmp, std::string::npos);
  ASSERT_NE(arch, std::string::npos);
  ASSERT_NE(lib, std::string::npos);
  ASSERT_NE(so, std::string::npos);
  ASSERT_NE(bind, std::string::npos);
  EXPECT_LT(tmp, arch);  // /tmp first, so files under it stay visible
  // The second path reaches the same file; the other bind hides the terminal.
  EXPECT_EQ(std::count(a.begin(), a.end(), "--ro-bind"), 2);
  EXPECT_NE(Find(a, {"--dev", "/dev", "--ro-bind", "/dev/null", "/dev/tty"}), std::string::npos);
  EXPECT_NE(Find(a, {"--setenv", "TZ", "UTC"}), std::string::npos);
  EXPECT_NE(Find(a, {"--seccomp", "3", "--chdir", d, "--", "/usr/bin/node", "x.cjs"}), std::string::npos);
  EXPECT_EQ(a.back(), "x.cjs");

  c.read_only = {"relative/path"};
  EXPECT_FALSE(BwrapArgv(c));
}

TEST(Bwrap, LoaderListsGiveTheLibraryPaths) {
  auto libs = ParseLoaderList(
      "\tlinux-vdso.so.1 (0x00007ffd)\n"
      "\tlibm.so.6 => /lib/x86_64-linux-gnu/libm.so.6 (0x00007f0e)\n"
      "\t/lib64/ld-linux-x86-64.so.2 (0x00007f0f)\n");
  ASSERT_TRUE(libs);
  EXPECT_EQ(*libs, (std::vector<std::string>{"/lib/x86_64-linux-gnu/libm.so.6", "/lib64/ld-linux-x86-64.so.2"}));
  auto missing = ParseLoaderList("\tlibgone.so.3 => not found\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "sandbox: the library libgone.so.3 is not found");

  base::ScopedTempDir dir("fw-elf-");
  ASSERT_TRUE(base::WriteFile(dir.Sub("script"), "#!/bin/sh\necho hi\n", 0755));
  EXPECT_FALSE(ProgramFiles(dir.Sub("script")));
}

// Runs argv confined, shown the files of its program (argv[0]) and more.
class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bwrap = FindBwrap();
    if (!bwrap) GTEST_SKIP() << bwrap.error().message();
    auto probe = base::Run({*bwrap, "--unshare-all", "--unshare-user", "--disable-userns", "--ro-bind", "/", "/", "true"},
                           "", std::chrono::seconds(20));
    ASSERT_TRUE(probe);
    if (!probe->status.ok()) GTEST_SKIP() << "bwrap cannot make namespaces here: " << probe->err;
    bwrap_ = *bwrap;
  }

  base::RunResult Run(std::vector<std::string> argv, std::vector<std::string> more = {}) {
    auto program = base::LookPath(argv[0]);
    EXPECT_TRUE(program);
    argv[0] = program.value_or(argv[0]);
    auto files = ProgramFiles(argv[0]);
    EXPECT_TRUE(files) << files.error().message();
    Confinement c;
    c.bwrap = bwrap_;
    c.read_only = files.value_or(std::vector<std::string>{});
    c.read_only.insert(c.read_only.end(), more.begin(), more.end());
    c.env = {{"LANG", "C"}};
    c.argv = argv;
    auto filter = SeccompFilterFd();
    EXPECT_TRUE(filter);
    c.seccomp_fd = 3;
    base::ProcessOptions opts;
    opts.argv = BwrapArgv(c).value();
    opts.extra_fds = {*filter};
    auto r = base::Run(opts, "", std::chrono::seconds(20));
    close(*filter);
    return r.value();
  }

  std::string bwrap_;
};

// A confined program sees the files it is given and nothing else.
TEST_F(Confined, AProgramSeesOnlyWhatItIsShown) {
  base::ScopedTempDir dir("fw-confine-");
  ASSERT_TRUE(base::WriteFile(dir.Sub("shown"), "shown text"));
  ASSERT_TRUE(base::WriteFile(dir.Sub("hidden"), "hidden text"));
  auto shown = Run({"cat", dir.Sub("shown")}, {dir.Sub("shown")});
  EXPECT_TRUE(shown.status.ok()) << shown.err;
  EXPECT_EQ(shown.out, "shown text");
  auto hidden = Run({"cat", dir.Sub("hidden")}, {dir.Sub("shown")});
  EXPECT_FALSE(hidden.status.ok());
  EXPECT_EQ(hidden.out, "");
  auto dev = Run({"cat", "/proc/net/dev"});
  EXPECT_NE(dev.out.find("lo:"), std::string::npos);
  EXPECT_EQ(std::count(dev.out.begin(), dev.out.end(), ':'), 1) << dev.out;
}

// Whoever starts it (root too), a confined program holds no capability,
// writes nowhere, /tmp included, so it can run nothing it made, and starts
// no other process.
TEST_F(Confined, AProgramHasNoPowersWritesNothingAndStartsNothing) {
  auto status = Run({"cat", "/proc/self/status"});
  ASSERT_TRUE(status.status.ok()) << status.err;
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    EXPECT_NE(status.out.find(std::string(set) + ":\t0000000000000000\n"), std::string::npos) << set << status.out;
  }
  // The shell's own redirection and exec: no process of its own is needed.
  auto made = Run({"sh", "-c", "printf '#!/bin/sh\\necho ran\\n' > /tmp/run; exec /tmp/run"});
  EXPECT_FALSE(made.status.ok());
  EXPECT_EQ(made.out, "");
  EXPECT_NE(made.err.find("Read-only file system"), std::string::npos) << made.err;
  // cat is shown, but the shell cannot start it.
  auto fork = Run({"sh", "-c", "cat /proc/self/status"}, {"/usr/bin/cat", "/bin/cat"});
  EXPECT_FALSE(fork.status.ok());
  EXPECT_EQ(fork.out, "") << fork.err;
}

}  // namespace
}  // namespace fernwick::sandbox
