// One single-file site on 127.0.0.1 for the benchmarks that drive a site:
// its version store and registry in a temporary folder, the document
// server, and the HTTP server that starts answering on Serve (so a
// benchmark can attach a live sync or hooks first).
#pragma once

#include <memory>
#include <string>

#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace fernwick::bench {

class LoopbackSite {
 public:
  // home: the folder whose documents the site serves; tmp holds the
  // settings folder ("config") and the version store.
  LoopbackSite(const base::ScopedTempDir& tmp, const std::string& home)
      : listener_(*http::ListenTCP("127.0.0.1", 0)),
        port(http::ListenerPort(*listener_)),
        host("notes.localhost:" + std::to_string(port)),
        store(tmp.Sub("config/versions")),
        reg(server::session::Manager::New(home)),
        srv(server::Server::NewHosted(host, {}, reg, nullptr, &store)) {
    srv->SetInternalDir(tmp.Sub("config"));
  }
  ~LoopbackSite() { StopServing(); }

  // Registers a document as opened by the person.
  std::shared_ptr<server::session::File> Open(const std::string& path) {
    return *reg->Register(path, server::session::ViaOpened);
  }
  // Starts answering requests.
  void Serve() {
    http::ServerOptions opts;
    opts.handler = srv->Handler();
    http_ = std::make_unique<http::Server>(opts);
    http_->Serve(listener_);
  }
  // Stops answering, then shuts the document server down.
  void Close() {
    StopServing();
    (void)srv->Shutdown(base::Background());
  }
  // Stops answering (the document server itself is the caller's to shut).
  void StopServing() {
    if (http_) (void)http_->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    http_.reset();
  }

 private:
  std::shared_ptr<http::Listener> listener_;

 public:
  const int port;
  const std::string host;
  versions::Store store;
  std::shared_ptr<server::session::Manager> reg;
  std::unique_ptr<server::Server> srv;

 private:
  std::unique_ptr<http::Server> http_;
};

}  // namespace fernwick::bench
