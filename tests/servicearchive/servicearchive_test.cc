// The core of a link that carries the service program unpacks it once into
// service-runtime/<16 hex>/ and runs it from there, whatever
// FERNWICK_SERVICE_CMD says; version folders of other builds are pruned
// once no update waits for its verdict.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/json/reader.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

std::string SlurpFile(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

TEST(ServiceArchive, UnpackedOnceAndRunFromItsVersionFolder) {
  if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  HostFolders f;
  f.program = FERNWICK_CARRYING_BIN;
  const int port = FreePort();
  const std::string notes = f.home + "/notes";
  fs::create_directories(notes);
  f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
  f.extra_env["FERNWICK_SERVICE_CMD"] = "/bin/false";  // a carried program wins
  f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {},
  "servedFolders": [{{"id": "b2b2b2b2b2b2b2b2", "name": "notes", "path": "{}", "serving": true}}]}})",
                            port, notes));
  const std::string runtime = f.config_dir + "/service-runtime";
  fs::create_directories(runtime + "/0123456789abcdef/app");  // an older build's
  std::ofstream(runtime + "/plain") << "kept";

  ino_t first_ino = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("service: service fake: attached"));
    std::vector<std::string> dirs;
    for (const auto& e : fs::directory_iterator(runtime)) {
      if (e.is_directory()) dirs.push_back(e.path().filename().string());
    }
    ASSERT_EQ(dirs.size(), 1u) << fmt::format("{}", fmt::join(dirs, " "));
    const std::string version = dirs[0];
    EXPECT_TRUE(RE2::FullMatch(version, "[0-9a-f]{16}")) << version;
    const std::string dir = runtime + "/" + version;
    const std::string mark = SlurpFile(dir + "/.complete");
    EXPECT_TRUE(RE2::FullMatch(mark, "[0-9a-f]{64}\n")) << mark;
    EXPECT_EQ(mark.substr(0, 16), version);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    if (run == 0) first_ino = st.st_ino;
    EXPECT_EQ(st.st_ino, first_ino);  // the second start unpacks nothing
    EXPECT_TRUE(fs::exists(runtime + "/plain"));
    auto argv = json::Read(SlurpFile(f.config_dir + "/service/argv.json"));
    ASSERT_TRUE(argv);
    ASSERT_EQ(argv->array().size(), 2u);
    EXPECT_EQ((*argv)[0].StringOr(""), "--data-dir");
    EXPECT_EQ((*argv)[1].StringOr(""), f.config_dir + "/service");
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }

  RunOutput carrying = RunFernwick(f, {"update-info"});
  EXPECT_NE(carrying.out.find(R"("service":true)"), std::string::npos) << carrying.out;
  HostFolders plain;
  RunOutput product = RunFernwick(plain, {"update-info"});
  EXPECT_NE(product.out.find(R"("service":false)"), std::string::npos) << product.out;
}

}  // namespace
}  // namespace fernwick::testing
