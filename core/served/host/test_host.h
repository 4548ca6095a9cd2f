// A small served-folder host for tests and benchmarks: NewHost with a stub
// utility-CSS compiler and the dashboard address, one folder mounted as
// "r1" under "notes.fernwick.localhost:PORT", and lib/http on 127.0.0.1.
// Requests are routed by their Host header; strangers and held copies come
// from the flags given.
#pragma once

#include <fmt/format.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/served/host/host.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace fernwick::servedhost::testing {

struct TestHostFlags {
  std::set<std::string> strangers;          // real paths of stranger pages
  std::map<std::string, std::string> held;  // relative path -> stored copy (relative)
  EventRing::Options ring;
  bool wire = false;  // give every folder a page helper bus
  bool service = false;  // keep a service link
  // Hooks of outside changes and of the helper bus's saved documents
  // (real path, bytes); set, the latter gives every folder a helper bus.
  std::function<void(const std::string&, std::string_view)> external_write;
  std::function<void(const std::string&, std::string_view)> document_saved;
  servedfront::PageHooks hooks;  // scripted page-call, app and unsaved-report hooks
};

class TestHost {
 public:
  TestHost(const std::string& folder, TestHostFlags flags = {}) : flags_(std::move(flags)) {
    auto l = http::ListenTCP("127.0.0.1", 0);
    if (!l) {
      error = l.error().message();
      return;
    }
    port = http::ListenerPort(**l);
    public_host = fmt::format("notes.fernwick.localhost:{}", port);
    dashboard = fmt::format("http://fernwick.localhost:{}", port);
    Options o;
    o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
    o.Dashboard = dashboard;
    o.Consent.trust.home = folder;
    o.Stranger = [this](const std::string& path) { return flags_.strangers.contains(path); };
    o.HeldCopy = [this](const std::string&, const std::string& rel) -> std::optional<std::string> {
      auto it = flags_.held.find(rel);
      if (it == flags_.held.end()) return std::nullopt;
      return it->second;
    };
    o.Ring = flags_.ring;
    if (flags_.wire || flags_.document_saved) o.WirePolicy = wire::Policy{};
    if (flags_.document_saved) o.WirePolicy->note_document_saved = flags_.document_saved;
    o.OnExternalWrite = flags_.external_write;
    o.Service = flags_.service;
    o.PageHooks = flags_.hooks;
    auto h = Host::NewHost(std::move(o));
    if (!h) {
      error = h.error().message();
      return;
    }
    host = std::move(*h);
    auto front = host->AddRoot(RootSpec{"r1", folder, public_host});
    if (!front) {
      error = front.error().message();
      return;
    }
    http::ServerOptions so;
    so.handler = [this, front = *front](http::ResponseWriter& w, http::Request& r) {
      std::string h = r.host;
      for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (h == public_host) return front(w, r);
      if (h == fmt::format("fernwick.localhost:{}", port) && r.path() == "/v1/events")
        return host->events().ServeEvents(w, r);
      http::Error(w, "Unknown host", 404);
    };
    so.max_connections = 16384;
    server = std::make_unique<http::Server>(so);
    server->Serve(*l);
  }
  ~TestHost() {
    if (server) (void)server->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  }

  std::string error;  // empty when the host is serving
  int port = 0;
  std::string public_host;
  std::string dashboard;
  std::unique_ptr<Host> host;
  std::unique_ptr<http::Server> server;

 private:
  TestHostFlags flags_;
};

}  // namespace fernwick::servedhost::testing
