// The server side of the HTTP benchmark: answers GET /file with the file
// named on the command line, through the router and ServeContent, from a
// Server on 127.0.0.1 (the file is opened once and read from the page cache
// as nginx does), and GET /events with an event stream that stays open
// until its client goes. Prints the port on its first line, then serves
// until its standard input closes (FW_BENCH_SLOTS sets its poll slots). The `run` script drives it (and nginx)
// with wrk.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lib/http/router.h"
#include "lib/http/serve_content.h"
#include "lib/http/server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_http FILE\n");
    return 2;
  }
  // Room for the idle-connection run's ten thousand connections.
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);

  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  auto modtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  http::FileSource file(fd, st.st_size);

  http::Router router;
  router.MustHandle("GET /file", [&](http::ResponseWriter& w, http::Request& r) {
    w.header().Set("Content-Type", "application/octet-stream");
    http::ServeContent(w, r, "file", modtime, file);
  });
  router.MustHandle("GET /events", [](http::ResponseWriter& w, http::Request& r) {
    w.header().Set("Content-Type", "text/event-stream");
    (void)w.Write(": open\n\n");
    if (!w.Flush()) return;
    r.context().Wait();
  });
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) {
    std::fprintf(stderr, "%s\n", l.error().message().c_str());
    return 1;
  }
  http::ServerOptions o;
  o.handler = router.AsHandler();
  o.read_header_timeout = std::chrono::seconds(10);
  o.idle_timeout = std::chrono::seconds(120);
  o.max_connections = 16384;
  // FW_BENCH_SLOTS: the slots (threads polling and serving short requests
  // at once); by default one per core this process may run on.
  if (const char* slots = std::getenv("FW_BENCH_SLOTS")) o.poll_slots = std::strtoul(slots, nullptr, 10);
  http::Server server(o);
  server.Serve(*l);
  std::printf("%d\n", http::ListenerPort(**l));
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return server.Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2)) ? 0 : 1;
}
