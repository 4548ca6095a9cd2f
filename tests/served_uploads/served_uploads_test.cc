// A served page's uploads, document actions, page state and calls as curl
// meets them in the running program, and uploads of 25 MiB killed with
// SIGKILL at fixed points: no stored name ever holds bytes other than the
// ones it names.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBoundary = "fwUploadBoundary42";
constexpr std::string_view kAssets = "/notes/uploads/assets-trip-plan";

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Multipart(std::string_view filename, std::string_view content, bool close = true) {
  std::string body = fmt::format("--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n",
                                 kBoundary, filename);
  body += content;
  body += "\r\n";
  if (close) body += fmt::format("--{}--\r\n", kBoundary);
  return body;
}

std::string Hex(std::string_view content, size_t n) { return base::Sha256Hex(content).substr(0, n); }

// The files of a folder: name to bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    out[e.path().filename().string()] = base::ReadFile(e.path().string()).value_or("<unreadable>");
  return out;
}

// Connects to the loopback port; -1 when refused.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A core serving $H/notes as "notes".
class ServedUploads : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    WriteText(f.home + "/notes/Trip Plan.html", "<!doctype html><html><body>trip</body></html>");
    f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{1}/notes"}}],
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{1}/notes", "serving": true}}]
}})",
                              port, f.home));
  }
  void TearDown() override {
    if (host) { EXPECT_EQ(host->Stop(SIGTERM), 0); }
  }
  void Start() {
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}/notes", f.home)));
    token = PageToken("/Trip%20Plan.html");
    ASSERT_FALSE(token.empty());
  }
  std::string Notes() const { return fmt::format("notes.fernwick.localhost:{}", port); }
  // The save token a page load carries on the root tag.
  std::string PageToken(const std::string& target) {
    RawAnswer a = Request(port, Notes(), target, "GET", "Sec-Fetch-Dest: document\r\n");
    const std::string key = "savetoken=\"";
    const size_t at = a.body.find(key);
    if (at == std::string::npos) return "";
    return a.body.substr(at + key.size(), a.body.find('"', at + key.size()) - at - key.size());
  }
  // A request as the page's script sends it.
  std::string PageRequest(const std::string& method, const std::string& target, std::string_view body,
                          const std::string& extra = "") {
    return fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nOrigin: http://{}\r\n"
                       "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n"
                       "Document-URL: http://{}/Trip%20Plan.html\r\n{}Content-Length: {}\r\n\r\n",
                       method, target, Notes(), Notes(), Notes(), extra, body.size()) +
           std::string(body);
  }
  RawAnswer Send(const std::string& method, const std::string& target, std::string_view body = {},
                 const std::string& extra = "") {
    return ParseAnswer(RawExchange(port, PageRequest(method, target, body, extra), 60000));
  }
  RawAnswer Upload(std::string_view body) {
    return Send("POST", "/_/upload/" + token, body,
                fmt::format("Content-Type: multipart/form-data; boundary={}\r\n", kBoundary));
  }

  HostFolders f;
  int port = 0;
  std::unique_ptr<HostProcess> host;
  std::string token;
};

std::string Uploaded(const std::string& name, size_t bytes) {
  return fmt::format(R"({{"msg":"Uploaded","msgType":"success","uploads":[{{"name":"{0}",)"
                     R"("url":"/_/uploads/assets-trip-plan/{0}","bytes":{1},"access":"local"}}]}})",
                     name, bytes);
}

std::string Refusal(std::string_view msg, std::string_view code) {
  return fmt::format(R"({{"msg":"{}","msgType":"error","code":"{}"}})", msg, code);
}

TEST_F(ServedUploads, UploadsInTheRunningProgram) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string png = "\x89PNG\r\n\x1a\nphoto";
  const std::string name = "photo-" + Hex(png, 6) + ".png";
  RawAnswer first = Upload(Multipart("photo.png", png));
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, Uploaded(name, png.size()));
  EXPECT_EQ(Upload(Multipart("photo.png", png)).body, first.body);
  EXPECT_EQ(Files(f.home + std::string(kAssets)), (std::map<std::string, std::string>{{name, png}}));

  const std::string other = "other bytes";
  WriteText(f.home + std::string(kAssets) + "/o-" + Hex(other, 6) + ".png", "planted");
  EXPECT_EQ(Upload(Multipart("o.png", other)).body, Uploaded("o-" + Hex(other, 8) + ".png", other.size()));
  EXPECT_EQ(Upload(Multipart("../../x.png", "x")).body, Uploaded("x-" + Hex("x", 6) + ".png", 1));

  const struct {
    std::string what, body;
    int status;
    std::string answer;
  } refusals[] = {
      {"backslash", Multipart("a\\b.png", "x"), 400, Refusal("Invalid path", "bad-request")},
      {"markup", Multipart("x.html", "<p>"), 415, Refusal("That kind of file cannot be uploaded.", "unsupported-type")},
      {"cut short", Multipart("c.png", "c", false), 400, Refusal("Could not read the upload.", "bad-request")},
      {"one byte too many", Multipart("big.bin", std::string(26214401, 'b')), 413,
       Refusal("Files are limited to 26214400 bytes.", "too-large")},
  };
  for (const auto& c : refusals) {
    RawAnswer a = Upload(c.body);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, c.answer) << c.what;
  }
  const std::string most(26214400, 'm');
  EXPECT_EQ(Upload(Multipart("big.bin", most)).body, Uploaded("big-" + Hex(most, 6) + ".bin", most.size()));

  ASSERT_EQ(Upload(Multipart("pic.svg", "<svg/>")).status, 200);
  RawAnswer svg = Request(port, Notes(), "/_/uploads/assets-trip-plan/pic-" + Hex("<svg/>", 6) + ".svg", "GET",
                          "Sec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(svg.status, 200);
  EXPECT_EQ(svg.body, "<svg/>");
  EXPECT_EQ(svg.header["content-disposition"], "attachment");
  EXPECT_EQ(svg.header["x-content-type-options"], "nosniff");
}

TEST_F(ServedUploads, ActionsStateAndCallsInTheRunningProgram) {
  ASSERT_NO_FATAL_FAILURE(Start());
  RawAnswer exported = Send("POST", "/_/export/" + token);
  EXPECT_EQ(exported.status, 404);
  EXPECT_EQ(exported.body, R"({"ok":false,"message":"These actions are not available."})");
  // Page commands are offered: a call without a method is refused as invalid.
  RawAnswer call = Send("POST", "/_/page-call/" + token, "{}");
  EXPECT_EQ(call.status, 200);
  EXPECT_NE(call.body.find(R"("code":"invalid")"), std::string::npos) << call.body;

  RawAnswer required = Send("GET", "/_/blockeditor-state/" + token);
  EXPECT_EQ(required.status, 428);
  EXPECT_EQ(required.body, R"({"error":"page state unavailable","code":"precondition-required"})");
  RawAnswer any = Send("GET", "/_/blockeditor-state/" + token, "", "If-Match: *\r\n");
  EXPECT_EQ(any.status, 412);
  const std::string tag = any.header["etag"];
  EXPECT_EQ(tag.size(), 16u);
  EXPECT_EQ(any.body, R"({"error":"page state unavailable","code":"etag-mismatch","etag":")" + tag + "\"}");

  EXPECT_EQ(Send("POST", "/_/unsaved/" + token, R"({"tab":"t-1","seq":1,"unsaved":true})").status, 204);
  fs::remove(f.home + "/notes/Trip Plan.html");
  EXPECT_EQ(Send("POST", "/_/unsaved/" + token, R"({"tab":"t-1","seq":2,"unsaved":false})").status, 204);
  RawAnswer gone = Send("POST", "/_/unsaved/" + token, R"({"tab":"t-1","seq":3,"unsaved":true})");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "File not found");
}

TEST_F(ServedUploads, PageStateOfABlockEditorPage) {
  const std::string file =
      R"(<!doctype html><html><body><article data-blockeditor data-rev="r2"><p>x</p></article></body></html>)";
  const std::string gen(32, 'c');
  WriteText(f.home + "/notes/Trip Plan.html", file);
  WriteText(f.home + "/notes/.corvanta/blockeditor-state/Trip Plan.html.json",
            R"({"v":1,"rev":"r2","tag":"T-tag","generation":")" + gen + R"("})");
  ASSERT_NO_FATAL_FAILURE(Start());
  RawAnswer any = Send("GET", "/_/blockeditor-state/" + token, "", "If-Match: *\r\n");
  ASSERT_EQ(any.status, 412);
  const std::string tag = any.header["etag"];
  RawAnswer got = Send("GET", "/_/blockeditor-state/" + token, "", "If-Match: \"" + tag + "\"\r\n");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, R"({"version":1,"documentId":null,"generation":")" + gen + R"(","etag":")" + tag +
                          R"(","stateHash":")" + base::Sha256Hex("T-tag") + R"(","tag":"T-tag"})");
}

TEST_F(ServedUploads, APageInTheBrowserUploadsABlobAndShowsIt) {
  auto node = base::LookPath("node");
  if (!node || !fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "node or chromium is not installed";
  ASSERT_NO_FATAL_FAILURE(Start());
  base::ProcessOptions o;
  o.argv = {*node, FW_SOURCE_DIR "/tests/served_uploads/drive_blob.mjs", "http://" + Notes() + "/Trip%20Plan.html"};
  auto run = base::Run(o, "", std::chrono::seconds(180));
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_TRUE(run->status.ok()) << run->err << run->out;
  auto seen = json::Read(run->out);
  ASSERT_TRUE(seen && seen->IsObject()) << run->out << run->err;
  const json::Value& s = *seen;
  const std::string png_b64 =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  auto png = base::Base64Decode(png_b64);
  ASSERT_TRUE(png);
  const std::string name = "dot-" + Hex(*png, 6) + ".png";
  EXPECT_EQ(s["status"].IntOr(0), 200) << run->out;
  const json::Value& up = s["answer"]["uploads"][0];
  EXPECT_EQ(up["name"].string(), name) << run->out;
  EXPECT_EQ(up["url"].string(), "/_/uploads/assets-trip-plan/" + name);
  EXPECT_EQ(up["bytes"].IntOr(0), 70);
  EXPECT_EQ(s["shown"]["width"].IntOr(0), 1);
  EXPECT_EQ(s["shown"]["height"].IntOr(0), 1);
  EXPECT_TRUE(s["sameBytes"].bool_value());
  EXPECT_EQ(base::ReadFile(f.home + std::string(kAssets) + "/" + name).value_or(""), *png);
}

// Uploads of 25 MiB, three at once, the program killed with SIGKILL at a
// fixed point of each round: after every body went out (the program is
// writing), or after the first answer came. Whatever a round leaves, every
// visible name in the assets folder holds exactly the bytes whose digest it
// carries; a later program reuses or adds names by the same rule and clears
// the temporaries the killed ones left.
TEST_F(ServedUploads, KilledDuringLargeUploads) {
  std::mt19937 rng(20261218);
  std::vector<std::string> contents;
  for (int i = 0; i < 6; i++) {
    std::string c(26214400 - 4096 * i, '\0');
    for (size_t k = 0; k < c.size(); k += 4096) c[k] = static_cast<char>(rng());
    contents.push_back(std::move(c));
  }
  auto check = [&](const std::string& when) {
    for (const auto& [name, bytes] : Files(f.home + std::string(kAssets))) {
      if (name.starts_with(".")) {
        EXPECT_TRUE(name.ends_with(".tmp")) << when << " " << name;
        continue;
      }
      const size_t dash = name.rfind('-'), dot = name.rfind('.');
      ASSERT_NE(dash, std::string::npos) << name;
      const std::string digits = name.substr(dash + 1, dot - dash - 1);
      EXPECT_EQ(Hex(bytes, digits.size()), digits) << when << ": " << name << " holds other bytes";
    }
  };
  for (int round = 0; round < 4; round++) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<std::string> requests;
    for (int i = 0; i < 3; i++) {
      const std::string& c = contents[(round + i) % contents.size()];
      requests.push_back(PageRequest("POST", "/_/upload/" + token, Multipart(fmt::format("u{}.bin", i), c),
                                     fmt::format("Content-Type: multipart/form-data; boundary={}\r\n", kBoundary)));
    }
    std::vector<int> fds;
    for (size_t i = 0; i < requests.size(); i++) {
      fds.push_back(Connect(port));
      ASSERT_GE(fds.back(), 0);
    }
    std::vector<std::thread> senders;
    for (size_t i = 0; i < requests.size(); i++)
      senders.emplace_back([&, i] { (void)SendAll(fds[i], requests[i]); });
    for (auto& t : senders) t.join();
    if (round % 2 == 1) {
      // Wait for the first answer, then kill while the others are written.
      pollfd p[3];
      for (int i = 0; i < 3; i++) p[i] = pollfd{fds[i], POLLIN, 0};
      ASSERT_GT(::poll(p, 3, 60000), 0);
    }
    ASSERT_EQ(::kill(host->pid(), SIGKILL), 0);
    EXPECT_EQ(host->Wait(), -1);
    host.reset();
    for (int fd : fds) ::close(fd);
    check(fmt::format("round {}", round));
  }
  // A new program stores by the same rule, and its first store clears
  // the killed programs' temporaries.
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int i = 0; i < 3; i++) {
    const std::string& c = contents[i];
    RawAnswer a = Upload(Multipart("u.bin", c));
    EXPECT_EQ(a.status, 200) << a.body;
  }
  check("after the restart");
  for (const auto& [name, bytes] : Files(f.home + std::string(kAssets)))
    EXPECT_FALSE(name.starts_with(".")) << name << " was left";
}

}  // namespace
}  // namespace fernwick::testing
