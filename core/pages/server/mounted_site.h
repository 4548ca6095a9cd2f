// Test fixture of package server: a site server with every hook absent,
// mounted on a loopback port, with a raw client and the site's log lines.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/pages/server/server.h"
#include "core/pages/server/test_support.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace fernwick::server::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A site server with every hook absent, mounted on a loopback port.
class MountedSite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto l = http::ListenTCP("127.0.0.1", 0);
    ASSERT_TRUE(l) << l.error().message();
    port = http::ListenerPort(**l);
    host = fmt::format("notes.localhost:{}", port);
    log_path = home.Outside("fernwick.log");
    logger = *logging::Logger::New(log_path);
    store = std::make_unique<versions::Store>(home.Outside("config/versions"));
    reg = session::Manager::New(home.path());
    srv = Server::NewHosted(host, {}, reg, logger.get(), store.get());
    srv->SetInternalDir(home.Outside("config"));
    // The person, when asked for read access, says no; no dialog is shown.
    Hooks hooks;
    hooks.Confirm = [](const base::Context&, const Ask&) -> base::Result<Reply> {
      return Reply{"deny"};
    };
    srv->SetHooks(std::move(hooks));
    http::ServerOptions opts;
    opts.handler = srv->Handler();
    http_server = std::make_unique<http::Server>(opts);
    http_server->Serve(*l);
  }
  void TearDown() override { StopHTTP(); }

  RawResponse Send(const std::string& method, const std::string& target, Headers headers = {},
                   std::string host_header = "") {
    headers.insert(headers.begin(), {"Host", host_header.empty() ? host : host_header});
    return RawRequest(port, method, target, headers);
  }
  // A same-origin POST with a body.
  RawResponse Post(const std::string& target, const std::string& body) {
    return RawRequest(port, "POST", target, {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}}, body);
  }
  // Writes a document under home and registers it with the site.
  std::shared_ptr<session::File> Open(std::string_view rel, std::string_view data,
                                      session::Provenance via = session::ViaOpened) {
    auto f = reg->Register(home.Write(rel, data), via);
    EXPECT_TRUE(f);
    return f ? *f : nullptr;
  }
  // The bytes of the document's versions, newest first, once the last
  // write is published (as the version routes wait for).
  std::vector<std::string> VersionBytes(const session::File& doc) {
    doc.WaitPublications();
    std::vector<std::string> out;
    auto list = store->Recent(doc.HistoryKey(), doc.Path(), -1);
    if (!list) return out;
    for (const auto& e : *list) out.push_back(*store->Read(doc.HistoryKey(), doc.Path(), e.name));
    return out;
  }
  static std::string Tag(std::string_view bytes) { return specwire::Etag(bytes); }
  void StopHTTP() {
    if (http_server) http_server->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    http_server.reset();
  }
  // The log's messages (stamps cut off), after the HTTP server stopped.
  std::vector<std::string> LogMessages() {
    StopHTTP();
    logger->Flush();  // request lines go through the log's writer
    std::vector<std::string> out;
    for (const auto& line : base::Split(*base::ReadFile(log_path), "\n")) {
      if (line.empty()) continue;
      auto cut = base::Cut(line, " ");
      out.push_back(cut.after);
    }
    return out;
  }

  CaseFlag flag{false};
  TempHome home;
  ScopedEnv data_dir{"FERNWICK_APP_DATA_DIR", home.Outside("data").c_str()};
  int port = 0;
  std::string host, log_path;
  std::unique_ptr<logging::Logger> logger;
  std::unique_ptr<versions::Store> store;
  std::shared_ptr<session::Manager> reg;
  std::unique_ptr<Server> srv;
  std::unique_ptr<http::Server> http_server;
};

}  // namespace fernwick::server::testing
