#include "tests/save/save_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "tests/host/headless_browser.h"

namespace fernwick::testing {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kSaveOpenLine = "Opening in default browser: ";
}

std::string HTMLAttr(const std::string& page, const std::string& attr) {
  std::string value;
  re2::RE2 re("(?s)<html[^>]*\\s" + attr + "=\"([^\"]*)\"");
  re2::RE2::PartialMatch(page, re, &value);
  return value;
}

void OpenedPage::Start(const std::string& markup, const std::string& extra_config) {
  port = FreePort();
  f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,{}\n  \"port\": {}\n}}",
                            extra_config.empty() ? "" : "\n  " + extra_config + ",", port));
  RecordOpens(f);
  fs::create_directories(f.home + "/notes");
  doc = f.home + "/notes/page.html";
  std::ofstream(doc, std::ios::binary) << markup;
  host = HostProcess::Start(f, {"--no-tray", doc});
  auto line = host->WaitForLine(std::string(kSaveOpenLine));
  ASSERT_TRUE(line) << "the host opened nothing";
  url = line->substr(line->find(kSaveOpenLine) + kSaveOpenLine.size());
  std::string rest = url.substr(std::string("http://").size());
  site_host = rest.substr(0, rest.find('/'));
  RawAnswer page = Get(rest.substr(rest.find('/')), "Sec-Fetch-Dest: document\r\n");
  // What the core logged tells a refused connection from a wrong answer.
  ASSERT_EQ(page.status, 200) << "port " << port << ", " << url << ": " << page.body << "\n" << f.ReadLog();
  token = HTMLAttr(page.body, "savetoken");
  etag = HTMLAttr(page.body, "documentetag");
  ASSERT_FALSE(token.empty()) << page.body;
  ASSERT_EQ(etag.size(), 16u) << page.body;
}

void OpenedPage::TearDown() {
  if (host) {
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }
}

void OpenedPage::RestartHost(const std::function<void()>& while_down) {
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  if (while_down) while_down();
  host = HostProcess::Start(f, {"--no-tray", doc});
  auto line = host->WaitForLine(std::string(kSaveOpenLine));
  ASSERT_TRUE(line) << "the host opened nothing after its restart";
  EXPECT_NE(line->find(url), std::string::npos) << *line << " vs " << url;
}

RawAnswer OpenedPage::Get(const std::string& target, const std::string& extra) {
  return Request(port, site_host, target, "GET", extra);
}

RawAnswer OpenedPage::Post(const std::string& target, const std::string& body, const std::string& extra) {
  std::string req = "POST " + target + " HTTP/1.1\r\nHost: " + site_host + "\r\nSec-Fetch-Site: same-origin\r\n" +
                    extra + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return ParseAnswer(RawExchange(port, req));
}

RawAnswer OpenedPage::Save(const std::string& body, const std::string& extra) {
  return Post("/_/save/" + token, body, extra);
}

std::string OpenedPage::OnDisk() const {
  std::ifstream in(doc, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

// Running node on script with args; none (a failure of the test) when node
// is not installed.
std::optional<base::ProcessOptions> NodeRun(const std::string& script, const std::vector<std::string>& args) {
  auto node = base::LookPath("node");
  if (!node) {
    ADD_FAILURE() << "node is not installed (scripts/setup installs it)";
    return std::nullopt;
  }
  base::ProcessOptions o;
  o.argv = {*node, script};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return o;
}

}  // namespace

json::Value OpenedPage::RunDriver(const std::string& script, const std::vector<std::string>& args,
                                   std::chrono::seconds limit) {
  std::optional<base::ProcessOptions> node = NodeRun(script, args);
  if (!node) return json::Value();
  base::ProcessOptions& o = *node;
  auto run = base::Run(o, "", limit);
  if (!run) {
    ADD_FAILURE() << script << ": " << run.error().message();
    return json::Value();
  }
  EXPECT_TRUE(run->status.ok()) << script << ": " << run->err << run->out;
  auto seen = json::Read(run->out);
  if (!seen) {
    ADD_FAILURE() << script << " printed no JSON value: " << run->out << run->err;
    return json::Value();
  }
  return std::move(*seen);
}

json::Value OpenedPage::RunDriverAcrossRestart(const std::string& script, const std::vector<std::string>& args,
                                                const std::function<void()>& while_down) {
  std::optional<base::ProcessOptions> node = NodeRun(script, args);
  if (!node) return json::Value();
  base::ProcessOptions& o = *node;
  o.in = base::Stdio::kPipe;
  o.err = base::Stdio::kInherit;
  auto child = base::Process::Start(o);
  if (!child) {
    ADD_FAILURE() << script << ": " << child.error().message();
    return json::Value();
  }
  std::string buf;
  if (!ReadLine(child->stdout_fd(), &buf, "restart")) {
    ADD_FAILURE() << script << " never got ready for the restart: " << buf;
    return json::Value();
  }
  RestartHost(while_down);
  if (::testing::Test::HasFatalFailure()) return json::Value();
  EXPECT_TRUE(child->WriteStdin("go\n"));
  child->CloseStdin();
  if (!ReadToEnd(child->stdout_fd(), &buf)) {
    child->KillGroup();
    ADD_FAILURE() << script << " did not finish after the restart: " << buf;
  }
  auto status = child->Wait();
  EXPECT_TRUE(status && status->ok()) << script << ": " << buf;
  auto seen = json::Read(buf);
  if (!seen) {
    ADD_FAILURE() << script << " printed no JSON value: " << buf;
    return json::Value();
  }
  return std::move(*seen);
}

std::string OpenedPage::OpenInChromiumUntil(const std::string& marker) {
  base::ScopedTempDir profile("fw-chromium-");
  auto browser = StartHeadlessChromium(profile.path(), url, {"--no-sandbox"});
  if (!browser) {
    ADD_FAILURE() << browser.error().message();
    return OnDisk();
  }
  // A first browser start on a fresh, loaded machine can take most of a
  // minute before the page even loads: the bound is three minutes.
  std::string disk;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  for (;;) {
    disk = OnDisk();
    if (disk.find(marker) != std::string::npos || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  (void)browser->KillGroup(SIGKILL);
  (void)browser->Wait();
  return disk;
}

bool ReadLine(int fd, std::string* buf, const std::string& want) {
  for (;;) {
    size_t nl;
    while ((nl = buf->find('\n')) != std::string::npos) {
      std::string line = buf->substr(0, nl);
      buf->erase(0, nl + 1);
      if (line == want) return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 120000) <= 0) return false;
    char tmp[4096];
    ssize_t n = read(fd, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf->append(tmp, static_cast<size_t>(n));
  }
}

bool ReadToEnd(int fd, std::string* buf) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 120000) <= 0) return false;
    char tmp[4096];
    ssize_t n = read(fd, tmp, sizeof tmp);
    if (n < 0) return false;
    if (n == 0) return true;
    buf->append(tmp, static_cast<size_t>(n));
  }
}

}  // namespace fernwick::testing
