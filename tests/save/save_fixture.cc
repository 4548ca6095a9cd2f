#include "tests/save/save_fixture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

namespace fernwick::testing {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kOpenLine = "Opening in default browser: ";
}

std::string HTMLAttr(const std::string& page, const std::string& attr) {
  std::string value;
  re2::RE2 re("(?s)<html[^>]*\\s" + attr + "=\"([^\"]*)\"");
  re2::RE2::PartialMatch(page, re, &value);
  return value;
}

void OpenedPage::Start(const std::string& markup) {
  port = FreePort();
  f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
  RecordOpens(f);
  fs::create_directories(f.home + "/notes");
  doc = f.home + "/notes/page.html";
  std::ofstream(doc, std::ios::binary) << markup;
  host = HostProcess::Start(f, {"--no-tray", doc});
  auto line = host->WaitForLine(std::string(kOpenLine));
  ASSERT_TRUE(line) << "the host opened nothing";
  url = line->substr(line->find(kOpenLine) + kOpenLine.size());
  std::string rest = url.substr(std::string("http://").size());
  site_host = rest.substr(0, rest.find('/'));
  RawAnswer page = Get(rest.substr(rest.find('/')), "Sec-Fetch-Dest: document\r\n");
  ASSERT_EQ(page.status, 200) << page.body;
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

}  // namespace fernwick::testing
