#include "tests/serving/serving_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

namespace fernwick::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr std::string_view kOpenLine = "Opening in default browser: ";
}

SiteURL SplitURL(const std::string& url) {
  std::string rest = url.substr(url.find("://") + 3);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return {rest, "/"};
  return {rest.substr(0, slash), rest.substr(slash)};
}

// ---- PrivateDisplay ----

std::unique_ptr<PrivateDisplay> PrivateDisplay::Start(std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  for (const char* tool : {"Xvfb", "xdotool", "zenity"}) {
    if (!base::LookPath(tool)) {
      *why = std::string(tool) + " is not installed (scripts/setup installs it)";
      return nullptr;
    }
  }
  std::unique_ptr<PrivateDisplay> d(new PrivateDisplay());
  d->xvfb_ = std::make_unique<base::XvfbDisplay>();
  if (d->xvfb_->name().empty()) {
    *why = d->xvfb_->why();
    return nullptr;
  }
  d->name_ = d->xvfb_->name();
  return d;
}

PrivateDisplay::~PrivateDisplay() = default;

std::vector<std::string> PrivateDisplay::Run(std::vector<std::string> argv) const {
  base::ProcessOptions o;
  o.argv = std::move(argv);
  const char* path = std::getenv("PATH");
  o.env = {{"DISPLAY", name_}, {"PATH", path ? path : "/usr/bin:/bin"}};
  auto r = base::Run(o, "", 10s);
  std::vector<std::string> lines;
  if (!r) return lines;
  std::string out = r->out;
  for (size_t pos = 0; pos < out.size();) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    if (nl > pos) lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

std::vector<std::string> PrivateDisplay::Windows(const std::string& title) const {
  return Run({"xdotool", "search", "--name", "^" + title + "$"});
}

bool PrivateDisplay::Answer(const std::string& title, const std::vector<std::string>& keys) {
  // The window of an earlier answer is gone by now (see below), so any
  // window with the title is a new question. (Window ids of a closed
  // dialog may be given to the next one.)
  // A first dialog of a fresh machine builds its font caches before it
  // shows: wait up to the two minutes the dialog itself stays up.
  std::string win;
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (win.empty() && std::chrono::steady_clock::now() < give_up) {
    auto shown = Windows(title);
    if (!shown.empty()) win = shown.front();
    else std::this_thread::sleep_for(50ms);
  }
  if (win.empty()) return false;
  std::vector<std::string> argv = {"xdotool", "key", "--window", win};
  argv.insert(argv.end(), keys.begin(), keys.end());
  // On a busy machine the dialog may take the focus after the keys arrive and
  // lose them: while the same window is still shown after a few seconds, the
  // keys are sent again, for as long as a minute and a half (a loaded
  // two-core machine was seen to lose three sendings in a row).
  const auto keys_give_up = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < keys_give_up) {
    (void)Run({"xdotool", "windowfocus", "--sync", win});
    std::this_thread::sleep_for(300ms);  // the dialog takes the focus before it reads keys
    (void)Run(argv);
    for (int i = 0; i < 100; i++) {
      auto shown = Windows(title);
      if (shown.empty() || shown.front() != win) return true;
      std::this_thread::sleep_for(50ms);
    }
  }
  return false;
}

// ---- ServingTest ----

void ServingTest::TearDown() {
  if (host) {
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }
}

std::string ServingTest::Put(const std::string& rel, const std::string& bytes) {
  std::string path = f.home + "/" + rel;
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

void StandInZenity::Install(HostFolders& f) {
  dir_ = f.root + "/dialogs";
  fs::create_directories(dir_);
  const std::string bin = f.root + "/bin";
  fs::create_directories(bin);
  // (Each question is written under a name of its own and then renamed,
  // so the test never reads one half written.)
  std::ofstream(bin + "/zenity") << "#!/bin/sh\n"
                                 << "printf '%s\\0' \"$@\" > '" << dir_ << "/.ask.'$$\n"
                                 << "mv '" << dir_ << "/.ask.'$$ '" << dir_ << "/ask.'$(date +%s%N).$$\n"
                                 << "while [ -d '" << dir_ << "' ] && [ ! -e '" << dir_
                                 << "/answer' ]; do sleep 0.05; done\n"
                                 << "[ -e '" << dir_ << "/answer' ] || exit 1\n"
                                 << "out=$(sed -n 2p '" << dir_ << "/answer')\n"
                                 << "[ -z \"$out\" ] || printf '%s\\n' \"$out\"\n"
                                 << "exit $(sed -n 1p '" << dir_ << "/answer')\n";
  fs::permissions(bin + "/zenity", fs::perms::owner_all);
  f.extra_env["DISPLAY"] = ":stand-in";
}

void StandInZenity::AnswerAll(int code, const std::string& button) {
  std::ofstream(dir_ + "/answer.tmp") << code << "\n" << button << "\n";
  fs::rename(dir_ + "/answer.tmp", dir_ + "/answer");
}

void StandInZenity::StopAnswering() { fs::remove(dir_ + "/answer"); }

std::vector<std::vector<std::string>> StandInZenity::Questions() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("ask.")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::vector<std::string>> out;
  for (const std::string& name : names) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::vector<std::string> argv;
    for (std::string arg; std::getline(in, arg, '\0');) argv.push_back(arg);
    out.push_back(argv);
  }
  return out;
}

bool StandInZenity::WaitForQuestions(size_t n) const {
  for (int i = 0; i < 200 && Questions().size() < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return Questions().size() == n;
}

void ServingTest::Launch(const std::vector<std::string>& docs, const std::string& extra_config) {
  port = FreePort();
  f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}{}\n}}", port,
                            extra_config.empty() ? "" : ",\n  " + extra_config));
  RecordOpens(f);
  // The first document on the host's command line, the others handed over
  // by later launches.
  std::vector<std::string> args = {"--no-tray"};
  if (!docs.empty()) args.push_back(docs[0]);
  host = HostProcess::Start(f, args);
  ASSERT_TRUE(host->WaitForLine("Running without tray")) << "the host did not start";
  for (size_t i = 1; i < docs.size(); i++) ASSERT_EQ(RunFernwick(f, {"--no-tray", docs[i]}).code, 0);
  for (const std::string& doc : docs) {
    const std::string want = "/" + doc.substr(f.home.size() + 1);
    std::optional<SiteURL> got;
    for (int i = 0; i < 200 && !got; i++) {
      for (const std::string& line : host->Lines()) {
        size_t at = line.find(kOpenLine);
        if (at == std::string::npos) continue;
        SiteURL u = SplitURL(line.substr(at + kOpenLine.size()));
        if (u.path == want) got = u;
      }
      if (!got) std::this_thread::sleep_for(50ms);
    }
    if (!got) {
      std::string all;
      for (const std::string& line : host->Lines()) all += line + "\n";
      FAIL() << "no address announced for " << doc << "\n" << all;
    }
    opened_.push_back(*got);
  }
}

std::string ServingTest::TrustedSite(const std::string& rel) {
  auto line = host->WaitForLine("Trusted folder " + f.home + "/" + rel + " at http://");
  if (!line) return "";
  return line->substr(line->find("http://") + 7);
}

RawAnswer ServingTest::Get(const std::string& host_name, const std::string& target, const std::string& extra) {
  return Request(port, host_name, target, "GET", extra);
}

std::string ServingTest::RawGet(const std::string& host_name, const std::string& target, const std::string& extra) {
  return RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: " + host_name + "\r\n" + extra +
                               "Connection: close\r\n\r\n");
}

RawAnswer ServingTest::Post(const std::string& host_name, const std::string& target, const std::string& body,
                            const std::string& extra) {
  std::string req = "POST " + target + " HTTP/1.1\r\nHost: " + host_name + "\r\n" + extra +
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
  return ParseAnswer(RawExchange(port, req));
}

std::string ServingTest::TokenOf(const SiteURL& page) {
  RawAnswer a = Get(page.host, page.path, "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(a.status, 200) << a.body;
  return StartTagAttr(a.body, "savetoken");
}

int ServingTest::Count(const std::string& text) {
  int n = 0;
  for (const auto& line : host->Lines()) n += line.find(text) != std::string::npos;
  return n;
}

std::string HTMLStartTag(const std::string& page) {
  std::string tag;
  re2::RE2::PartialMatch(page, "(?is)(<html(?:\\s[^>]*)?>)", &tag);
  return tag;
}

std::string StartTagAttr(const std::string& page, const std::string& attr) {
  std::string value;
  re2::RE2::PartialMatch(HTMLStartTag(page), "\\s" + attr + "=\"([^\"]*)\"", &value);
  return value;
}

std::string Subresource(const std::string& dest, const std::string& page_url) {
  return "Sec-Fetch-Dest: " + dest + "\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Site: same-origin\r\nReferer: " +
         page_url + "\r\n";
}

}  // namespace fernwick::testing
