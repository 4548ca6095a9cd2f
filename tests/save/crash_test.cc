// The running program killed with SIGKILL at fixed pseudo-random moments
// while a page saves in a loop (or a program writes one field of its data
// in a loop), restarted after every kill: the file is always one whole
// saved document, every acknowledged save or write is on disk or in the
// history, every listed version reads back, and the next start leaves no
// temporary file or history folder without meta.json behind.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/crypto.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kOpenLine = "Opening in default browser: ";

// How long the host may take to start or to stop, and to answer one request
// without a byte, on a loaded machine: a killed host closes its connections at once,
// so these bounds only end a run whose host hangs.
constexpr auto kStartBound = std::chrono::seconds(120);
constexpr int kQuietBoundMs = 120'000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A page of about size bytes whose round and save number show at its start.
std::string PageOf(size_t size, int round, int n) {
  std::string head = fmt::format("<!DOCTYPE html><html><head><title>crash</title></head><body><p id=\"n\">{}-{}</p>\n",
                                 round, n);
  const std::string tail = "</body></html>\n";
  std::string out = head;
  out.reserve(size + 64);
  int row = 0;
  while (out.size() + tail.size() < size) out += fmt::format("<div>row {} of save {}-{}</div>\n", row++, round, n);
  return out + tail;
}

// A page of about size bytes whose api rules read its heading, titled title.
std::string DataPageOf(size_t size, const std::string& title) {
  std::string out =
      "<!DOCTYPE html><html><head><title>crash</title><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"title\":\"h1\"}</script></head><body><h1>" +
      title + "</h1>\n";
  const std::string tail = "</body></html>\n";
  out.reserve(size + 64);
  int row = 0;
  while (out.size() + tail.size() < size) out += fmt::format("<div>row {}</div>\n", row++);
  return out + tail;
}

// Every name under dir (recursively) that a crash could leave behind.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.starts_with(".fernwick-save-") || name.starts_with(".fernwick-ver-")) out.push_back(it->path().string());
  }
  return out;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
    RecordOpens(f);
    fs::create_directories(f.home + "/notes");
    doc = f.home + "/notes/page.html";
  }

  // Starts the host on the page and serves it once (its save token).
  void StartHost() {
    host = HostProcess::Start(f, {"--no-tray", doc});
    auto line = host->WaitForLine(std::string(kOpenLine), kStartBound);
    ASSERT_TRUE(line) << "the host opened nothing";
    const std::string url = line->substr(line->find(kOpenLine) + kOpenLine.size());
    const std::string rest = url.substr(std::string("http://").size());
    site_host = rest.substr(0, rest.find('/'));
    page_path = rest.substr(rest.find('/'));
    RawAnswer page = Request(port, site_host, page_path, "GET", "Sec-Fetch-Dest: document\r\n", kQuietBoundMs);
    ASSERT_EQ(page.status, 200) << page.body;
    token = HTMLAttr(page.body, "savetoken");
    ASSERT_FALSE(token.empty());
  }

  // The bytes of every version the history lists (each must read back).
  std::set<std::string> HistoryBytes() {
    std::set<std::string> out;
    RawAnswer list = Request(port, site_host, "/_/versions/" + token, "GET", "", kQuietBoundMs);
    EXPECT_EQ(list.status, 200) << list.body;
    auto v = json::Read(list.body);
    EXPECT_TRUE(v) << list.body;
    if (!v) return out;
    const json::Value* versions = v->Find("versions");
    EXPECT_TRUE(versions && versions->IsArray());
    if (!versions || !versions->IsArray()) return out;
    for (const json::Value& e : **versions->AsArray()) {
      const json::Value* n = e.Find("name");
      if (!n || !n->AsString()) continue;
      const std::string name(*n->AsString());
      RawAnswer got = Request(port, site_host, "/_/version/" + token + "/" + name, "GET", "", kQuietBoundMs);
      EXPECT_EQ(got.status, 200) << name << ": " << got.body;
      out.insert(got.body);
    }
    return out;
  }

  // Checks what a kill left, after the next start.
  void CheckAfterRestart(const std::set<std::string>& sent, const std::vector<std::string>& acked) {
    const std::string disk = ReadAll(doc);
    EXPECT_TRUE(sent.contains(disk)) << "the file is not one whole saved document (" << disk.size() << " bytes)";
    const std::set<std::string> history = HistoryBytes();
    for (size_t i = 0; i < acked.size(); ++i) {
      EXPECT_TRUE(acked[i] == disk || history.contains(acked[i])) << "acknowledged save " << i << " was lost";
    }
    EXPECT_EQ(Leftovers(f.home), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(f.config_dir), std::vector<std::string>{});
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(f.config_dir + "/versions", ec)) {
      if (entry.is_directory()) {
        EXPECT_TRUE(fs::exists(entry.path() / "meta.json")) << entry.path();
        CheckGuardState(entry.path() / "data-guard.json", sent);
      }
    }
  }

  // The guard's state file, where there is one, is whole and names a page
  // that was written as the one it last judged.
  void CheckGuardState(const fs::path& file, const std::set<std::string>& sent) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    const std::string text = ReadAll(file.string());
    auto v = json::Read(text);
    ASSERT_TRUE(v && v->IsObject()) << file << " is not one whole state: " << text.substr(0, 200);
    const json::Value* seen = v->Find("lastSeenHash");
    if (!seen) return;
    ASSERT_TRUE(seen->AsString()) << text.substr(0, 200);
    for (const std::string& body : sent) {
      if (hashed_.insert(&body).second) sent_hashes_.insert(base::Sha256Hex(body));
    }
    EXPECT_TRUE(sent_hashes_.contains(std::string(*seen->AsString())))
        << "the guard last judged a page that was never written: " << *seen->AsString();
  }

  // Rounds of: start, check, save in a loop (with data_writes: a program
  // writes the page's title through the data interface, naming the version
  // it read), kill at a moment drawn from [min_ms, max_ms] after the round's
  // first acknowledged save, by a fixed seed.
  void Run(size_t size, int rounds, int min_ms, int max_ms, bool data_writes = false) {
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> moment(min_ms, max_ms);
    const std::string first = data_writes ? DataPageOf(size, "w-0-0") : PageOf(size, 0, 0);
    std::set<std::string> sent = {first};
    std::vector<std::string> acked;
    std::ofstream(doc, std::ios::binary) << first;
    for (int round = 1; round <= rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_NO_FATAL_FAILURE(StartHost());
      CheckAfterRestart(sent, acked);
      if (::testing::Test::HasFailure()) break;
      // The saver posts pages until the host dies under it.
      std::mutex mu;
      std::condition_variable first_ack;
      size_t acked_before = acked.size();
      std::atomic<bool> stop{false};
      std::string tag;
      if (data_writes) {
        RawAnswer read = Request(port, site_host, "/_/api" + page_path, "GET", "", kQuietBoundMs);
        ASSERT_EQ(read.status, 200) << read.body;
        tag = read.header["etag"];
      }
      std::thread saver([&] {
        for (int n = 1; !stop; ++n) {
          const std::string title = fmt::format("w-{}-{}", round, n);
          const std::string body = data_writes ? DataPageOf(size, title) : PageOf(size, round, n);
          {
            std::lock_guard lock(mu);
            sent.insert(body);
          }
          RawAnswer a;
          if (data_writes) {
            const std::string data = "{\"title\":\"" + title + "\"}";
            a = Request(port, site_host, "/_/api" + page_path, "POST",
                        "Content-Type: application/json\r\nIf-Match: " + tag + "\r\nContent-Length: " +
                            std::to_string(data.size()) + "\r\n\r\n" + data,
                        kQuietBoundMs);
            tag = a.header["etag"];
          } else {
            a = Request(port, site_host, "/_/save/" + token, "POST",
                        "Sec-Fetch-Site: same-origin\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body,
                        kQuietBoundMs);
          }
          if (a.status != 200) break;  // the host is gone
          std::lock_guard lock(mu);
          acked.push_back(body);
          first_ack.notify_all();
        }
      });
      // Every round kills after at least one acknowledged save, at a moment
      // drawn after it.
      {
        std::unique_lock lock(mu);
        EXPECT_TRUE(first_ack.wait_for(lock, std::chrono::seconds(120), [&] { return acked.size() > acked_before; }))
            << "no save was acknowledged";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(moment(rng)));
      host->Stop(SIGKILL);
      stop = true;
      saver.join();
      host.reset();
    }
    if (!::testing::Test::HasFailure()) {
      ASSERT_NO_FATAL_FAILURE(StartHost());
      CheckAfterRestart(sent, acked);
      ::kill(host->pid(), SIGTERM);
      EXPECT_EQ(host->Wait(kStartBound), 0);
      host.reset();
    }
  }

  void TearDown() override {
    if (host) host->Stop(SIGKILL);
  }

  HostFolders f;
  // The hashes of the pages sent so far (each hashed once).
  std::set<const std::string*> hashed_;
  std::set<std::string> sent_hashes_;
  std::unique_ptr<HostProcess> host;
  int port = 0;
  std::string doc, site_host, page_path, token;
};

TEST_F(CrashTest, KilledWhileSavingASmallPage) { Run(100 * 1024, 24, 0, 400); }

TEST_F(CrashTest, KilledWhileSavingATwentyMebibytePage) { Run(20 * 1024 * 1024, 8, 0, 1500); }

TEST_F(CrashTest, KilledWhileAProgramWritesDataIntoAPage) { Run(100 * 1024, 16, 0, 400, true); }

TEST_F(CrashTest, KilledWhileAProgramWritesDataIntoAFiveMebibytePage) { Run(5 * 1024 * 1024, 8, 0, 1500, true); }

}  // namespace
}  // namespace fernwick::testing
