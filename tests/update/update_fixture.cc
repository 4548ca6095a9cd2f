#include "tests/update/update_fixture.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"

namespace fernwick::testing {
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string SignedFeed(const std::string& payload, const std::vector<FeedSigner>& signers) {
  auto dir = base::MakeTempDir("fernwick-sign-");
  EXPECT_TRUE(dir);
  WriteAll(*dir + "/payload", payload);
  std::string sigs;
  for (const FeedSigner& s : signers) {
    auto run = base::Run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", s.pem, "-in", *dir + "/payload", "-out",
                          *dir + "/sig"},
                         "", std::chrono::seconds(30));
    EXPECT_TRUE(run && run->status.ok()) << (run ? run->err : run.error().message());
    if (!sigs.empty()) sigs += ",";
    sigs += fmt::format(R"({{"keyId":"{}","sig":"{}"}})", s.key_id, base::Base64Encode(ReadAll(*dir + "/sig")));
  }
  fs::remove_all(*dir);
  return fmt::format(R"({{"payload":"{}","signatures":[{}]}})", base::Base64Encode(payload), sigs);
}

std::string ReleaseRecord(const std::string& version, const std::string& url, const std::string& sha256, int64_t size,
                          const std::string& more_artifacts) {
  return fmt::format(
      R"({{"schema":1,"app":"fernwick","channel":"stable","version":"{}","date":"2026-12-01","sourceSha":"0",)"
      R"("artifacts":{{"linux-amd64":{{"url":"{}","sha256":"{}","size":{}}}{}}}}})",
      version, url, sha256, size, more_artifacts);
}

FeedServer::FeedServer(const std::string& root) {
  base::ProcessOptions o;
  o.argv = {"node", FW_FEED_SERVER, std::string(FW_KEYS) + "/tls.crt", std::string(FW_KEYS) + "/tls.key", root};
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kInherit;
  auto p = base::Process::Start(o);
  if (!p) {
    ADD_FAILURE() << "node: " << p.error().message();
    return;
  }
  proc_ = std::move(*p);
  std::string buf;
  char c;
  pollfd pfd{proc_.stdout_fd(), POLLIN, 0};
  while (buf.find('\n') == std::string::npos && ::poll(&pfd, 1, 20000) > 0 && ::read(proc_.stdout_fd(), &c, 1) == 1) {
    buf += c;
  }
  EXPECT_EQ(buf.rfind("port ", 0), 0u) << buf;
  port_ = std::atoi(buf.c_str() + 5);
}

FeedServer::~FeedServer() {
  (void)proc_.Signal(SIGTERM);
  (void)proc_.Wait();
}

std::string FeedServer::URL(const std::string& name) const { return fmt::format("https://127.0.0.1:{}/{}", port_, name); }

void UpdateTest::SetUp() {
  lib_dir = f.home + "/.local/lib/fernwick";
  install = lib_dir + "/fernwick";
  bin = f.home + "/.local/bin/fernwick";
  updates = f.config_dir + "/updates";
  feed_dir = f.root + "/feed";
  fs::create_directories(lib_dir);
  fs::create_directories(f.home + "/.local/bin");
  fs::create_directories(feed_dir);
  fs::create_symlink(install, bin);
  f.program = bin;
  f.extra_env["SSL_CERT_FILE"] = std::string(FW_KEYS) + "/tls.crt";
  server = std::make_unique<FeedServer>(feed_dir);
}

void UpdateTest::TearDown() {
  EndStrays();
  server.reset();
}

void UpdateTest::Install(const std::string& program) {
  // Beside it, then renamed over it: a program still running from the old
  // file keeps that file.
  fs::copy_file(program, install + ".copy", fs::copy_options::overwrite_existing);
  fs::permissions(install + ".copy", static_cast<fs::perms>(0755));
  fs::rename(install + ".copy", install);
}

std::string UpdateTest::Check(const std::string& feed_url, const std::string& current) {
  base::ProcessOptions o;
  o.argv = {FW_UPDATE_CHECK, feed_url, updates, install, current, FW_FEED_KEY_HEX};
  o.env = f.Env();
  auto run = base::Run(o, "", std::chrono::seconds(120));
  EXPECT_TRUE(run) << run.error().message();
  return run ? run->out : "";
}

std::pair<int64_t, std::string> UpdateTest::Publish(const std::string& file, const std::string& name) {
  std::string out = feed_dir + "/" + name;
  auto run = base::Run({"sh", "-c", "gzip -1 -c \"$0\" > \"$1\"", file, out}, "", std::chrono::seconds(120));
  EXPECT_TRUE(run && run->status.ok());
  std::string bytes = ReadAll(out);
  return {static_cast<int64_t>(bytes.size()), base::Sha256Hex(bytes)};
}

namespace {

// The processes whose program is one of dir's files, with their state letter
// ('T' once stopped).
std::vector<std::pair<pid_t, char>> ProgramsOf(const std::string& dir) {
  std::vector<std::pair<pid_t, char>> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    std::string exe = fs::read_symlink(e.path() / "exe", ec).string();
    if (ec || exe.rfind(dir + "/", 0) != 0) continue;
    std::string stat = ReadAll(e.path() / "stat");
    const size_t paren = stat.rfind(')');
    found.emplace_back(std::stoi(name), paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?');
  }
  return found;
}

}  // namespace

void UpdateTest::EndStrays() {
  // Every process of the install folder is stopped first and killed once all
  // are: a stopped process starts nothing, while one killed in a pass may have
  // started another behind the pass (a low process id after the ids wrapped),
  // and that one a third, each after the look that would have found it.
  std::set<pid_t> stopped;
  for (int pass = 0; pass < 250; pass++) {
    bool settled = true;
    for (const auto& [pid, state] : ProgramsOf(lib_dir)) {
      if (stopped.insert(pid).second) {
        ::kill(pid, SIGSTOP);
        settled = false;
      } else if (state != 'T') {
        settled = false;  // still inside a call that ends first (a spawn)
      }
    }
    if (settled) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int pass = 0; pass < 250; pass++) {
    const auto left = ProgramsOf(lib_dir);
    if (left.empty()) return;
    for (const auto& [pid, state] : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "processes of " << lib_dir << " are still running";
}

}  // namespace fernwick::testing
