#include "tests/shelleffects/effects_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/system/platform/folder_identity.h"
#include "lib/base/strings.h"

namespace fernwick::testing {

namespace fs = std::filesystem;

void ShellEffects::SetUp() {
  for (const char* d : {"Documents", "Downloads", "Desktop"}) fs::create_directories(f_.home + "/" + d);
  opened_ = RecordOpens(f_);
}

void ShellEffects::TearDown() {
  if (!app_) return;
  app_->CloseStdin();
  EXPECT_EQ(app_->Wait(), 0);
}

void ShellEffects::Start(const std::string& fields) {
  f_.WriteConfig(
      fmt::format("{{\"startOnLogin\":false,\"port\":{}{}{}}}", FreePort(), fields.empty() ? "" : ",", fields));
  app_ = std::make_unique<ShellApp>(f_);
  ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
  // READY comes before the sites start; a page request is answered once
  // start-up is over.
  ASSERT_EQ(Request(app_->port, "127.0.0.1:" + std::to_string(app_->port), "/").status, 200);
  events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
  ASSERT_EQ(JSON(events_->Next())["type"].string(), "snapshot");
}

std::string ShellEffects::Folder(const std::string& rel) {
  std::string p = f_.home + "/" + rel;
  fs::create_directories(p);
  return p;
}

std::string ShellEffects::Put(const std::string& rel, const std::string& text) {
  std::string p = f_.home + "/" + rel;
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string ShellEffects::Entry(const std::string& id, const std::string& path) {
  return fmt::format("{{\"id\":\"{}\",\"path\":\"{}\",\"identity\":\"{}\"}}", id, path, platform::DirIdentity(path));
}

RawAnswer ShellEffects::Act(const std::string& type, const std::string& args, int limit_ms) {
  std::string body = fmt::format("{{\"id\":\"a{}\",\"type\":\"{}\",\"args\":{}}}", n_++, type, args);
  std::string req = "POST /shell/v1/actions HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->shell_port) +
                    "\r\nConnection: close\r\nAuthorization: Bearer " + ShellApp::kSecret +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return ParseAnswer(RawExchange(app_->shell_port, req, limit_ms));
}

json::Value ShellEffects::Refused(const RawAnswer& a) {
  EXPECT_EQ(a.status, 409) << a.body;
  return JSON(a.body)["error"];
}

json::Value ShellEffects::Settings() { return JSON(f_.ReadConfig()); }

json::Value ShellEffects::Snapshot() { return JSON(app_->Call("GET", "/shell/v1/snapshot").body); }

json::Value ShellEffects::WaitRequest(const std::function<bool(const json::Value&)>& fits) {
  for (int i = 0; i < 400; ++i) {
    json::Value snap = Snapshot();
    if (snap["requests"].IsArray()) {
      for (const json::Value& r : snap["requests"].array()) {
        if (fits(r)) return r;
      }
    }
    usleep(50000);
  }
  return json::Value();
}

RawAnswer ShellEffects::AnswerRequest(const json::Value& request, const std::string& answer) {
  return Act("request.answer", fmt::format(R"({{"id":"{}","revision":{},"answer":"{}"}})",
                                           request["id"].StringOr(""), request["revision"].IntOr(0), answer));
}

json::Value ShellEffects::AnswerInstall(const std::string& answer) {
  json::Value r = WaitRequest([](const json::Value& q) { return q["kind"].StringOr("") == "installApp"; });
  if (!r.IsNull()) {
    RawAnswer done = AnswerRequest(r, answer);
    EXPECT_EQ(done.status, 200) << done.body;
  }
  return r;
}

bool ShellEffects::LogHas(const std::string& text) {
  for (int i = 0; i < 400; ++i) {
    if (base::Contains(app_->Stderr(), text)) return true;
    usleep(50000);
  }
  return false;
}

json::Value ShellEffects::NextEvent(const std::string& type) {
  for (;;) {
    std::string e = events_->Next();
    if (e.empty()) return json::Value();
    json::Value v = JSON(e);
    if (v["type"].string() == type) return v;
  }
}

RawAnswer ShellEffects::Page(const std::string& host, const std::string& target) {
  return Request(app_->port, host, target, "GET", "Sec-Fetch-Dest: document\r\n");
}

std::string ShellEffects::TokenOf(const std::string& page) {
  auto at = page.find(" savetoken=\"");
  if (at == std::string::npos) return "";
  return page.substr(at + 12, page.find('"', at + 12) - at - 12);
}

RawAnswer ShellEffects::PagePost(const std::string& host, const std::string& target, const std::string& type,
                                 const std::string& body) {
  return ParseAnswer(RawExchange(
      app_->port, "POST " + target + " HTTP/1.1\r\nHost: " + host +
                      "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + host +
                      "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body));
}

std::string ShellEffects::Open(const std::string& path) {
  RawAnswer a = Act("file.open", "{\"path\":\"" + path + "\"}");
  EXPECT_EQ(a.status, 200) << a.body;
  return std::string(NextEvent("openURL")["detail"].StringOr(""));
}

std::string ShellEffects::SiteHost(const std::string& folder) {
  return std::string(Settings()["siteSlugs"][folder].StringOr("none")) + ".localhost:" +
         std::to_string(app_->port);
}

}  // namespace fernwick::testing
