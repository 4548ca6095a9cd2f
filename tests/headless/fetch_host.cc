// fetch_host ADDRESS PORT READY_FILE: the answering host of the fetch
// tests, run in a network namespace of its own. Writes READY_FILE once it
// listens, then serves until killed:
//   /status/404   404 with repeated and lower-case header fields
//   /redirect     301 to itself
//   /bytes/N      N bytes of 'a'
//   /echo         the request as JSON: method, host, x-probe, bodyBytes
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/base/file_util.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"
#include "lib/json/writer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fetch_host ADDRESS PORT READY_FILE\n");
    return 2;
  }
  auto l = http::ListenTCP(argv[1], std::atoi(argv[2]));
  if (!l) {
    std::fprintf(stderr, "fetch_host: %s\n", l.error().message().c_str());
    return 1;
  }
  const std::string chunk(1 << 20, 'a');
  http::ServerOptions o;
  o.handler = [&chunk](http::ResponseWriter& w, http::Request& r) {
    const std::string& path = r.path();
    if (path == "/status/404") {
      w.header().Add("X-Multi", "one");
      w.header().Add("X-Multi", "two");
      w.header().Set("x-lower-case", "<kept>");
      w.WriteHeader(404);
      (void)w.Write("missing");
    } else if (path == "/redirect") {
      w.header().Set("Location", "http://203.0.113.10/bytes/1");
      w.WriteHeader(301);
    } else if (path.starts_with("/bytes/")) {
      long long n = std::atoll(path.c_str() + 7);
      w.header().Set("Content-Length", std::to_string(n));
      w.WriteHeader(200);
      for (long long left = n; left > 0; left -= static_cast<long long>(chunk.size())) {
        if (!w.Write(std::string_view(chunk).substr(0, std::min<long long>(left, chunk.size())))) break;
      }
    } else if (path == "/echo") {
      auto body = http::ReadAll(r.body());
      std::string out = "{\"method\":" + json::Quoted(r.method) + ",\"host\":" + json::Quoted(r.host) +
                        ",\"probe\":" + json::Quoted(r.header.Get("X-Probe")) +
                        ",\"bodyBytes\":" + std::to_string(body ? body->size() : 0) + "}";
      w.header().Set("Content-Type", "application/json");
      w.WriteHeader(200);
      (void)w.Write(out);
    } else {
      w.WriteHeader(200);
      (void)w.Write("fetch host");
    }
  };
  http::Server server(o);
  server.Serve(*l);
  if (!base::WriteFile(argv[3], "ready\n", 0644)) return 1;
  while (true) pause();
}
