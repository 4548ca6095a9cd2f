// The server side of the served-front benchmark, on 127.0.0.1: the folder
// named first is served as "notes.fernwick.localhost:PORT" and, through an
// installed app's lens (the person's own app "app.html", so plain files are
// readable), as "app.localhost:PORT"; the folder named second is served as
// "list.fernwick.localhost:PORT" for its listing. Prints the port on its
// first line, then serves until its standard input closes. The `run`
// script drives it with wrk.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "core/apps/lens/lens.h"
#include "core/served/host/host.h"
#include "lib/base/strings.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

using namespace fernwick;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_served_front FOLDER LISTED-FOLDER\n");
    return 2;
  }
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) {
    std::fprintf(stderr, "%s\n", l.error().message().c_str());
    return 1;
  }
  const int port = http::ListenerPort(**l);
  const std::string folder = fmt::format("notes.fernwick.localhost:{}", port);
  const std::string listed = fmt::format("list.fernwick.localhost:{}", port);
  const std::string app = fmt::format("app.localhost:{}", port);
  servedhost::Options o;
  o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
  auto h = servedhost::Host::NewHost(std::move(o));
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
  auto front = (*h)->AddRoot(servedhost::RootSpec{"r1", argv[1], folder});
  auto list_front = (*h)->AddRoot(servedhost::RootSpec{"r2", argv[2], listed});
  if (!front || !list_front) {
    std::fprintf(stderr, "%s\n", (!front ? front : list_front).error().message().c_str());
    return 1;
  }
  http::Handler lens = applens::AppLens(
      (*h)->Front("r1"),
      applens::AppLensOptions{.FolderHost = folder, .AliasHost = app, .AppRel = "app.html", .SiblingAssets = true});
  http::ServerOptions so;
  so.handler = [&](http::ResponseWriter& w, http::Request& r) {
    const std::string host = base::ToLower(r.host);
    if (host == folder) return (*front)(w, r);
    if (host == listed) return (*list_front)(w, r);
    if (host == app) return lens(w, r);
    http::Error(w, "Unknown host", 404);
  };
  so.max_connections = 16384;
  http::Server server(so);
  server.Serve(*l);
  std::printf("%d\n", port);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  (void)server.Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  return 0;
}
