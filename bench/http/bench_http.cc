// The server side of the HTTP benchmark: answers GET /file with the bytes
// of the file named on the command line, through the router, from a Server
// on 127.0.0.1. Prints the port on its first line, then serves until its
// standard input closes. The `run` script drives it (and nginx) with wrk.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "lib/http/router.h"
#include "lib/http/server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_http FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string body = ss.str();
  const std::string length = std::to_string(body.size());

  http::Router router;
  router.MustHandle("GET /file", [&](http::ResponseWriter& w, http::Request&) {
    w.header().Set("Content-Type", "application/octet-stream");
    w.header().Set("Content-Length", length);
    (void)w.Write(body);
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
  http::Server server(o);
  server.Serve(*l);
  std::printf("%d\n", http::ListenerPort(**l));
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return server.Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2)) ? 0 : 1;
}
