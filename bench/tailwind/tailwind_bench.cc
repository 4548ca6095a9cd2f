// The site of bench/tailwind/run: a registered page with utility classes
// whose stylesheet is compiled once (FERNWICK_TAILWIND_BIN) and written to
// the file named by the first argument, so that nginx serves the same CSS.
// Prints the port, then serves /tailwindcss/notes/plan.css from the cache
// until its standard input closes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/common/loopback_bench.h"
#include "bench/common/loopback_site.h"
#include "core/pages/server/server.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"

using namespace fernwick;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_tailwind OUT.css\n");
    return 2;
  }
  base::ScopedTempDir tmp("fw-tailwind-bench-");
  std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home + "/notes", 0700);
  std::string page = "<!DOCTYPE html><html><body class=\"bg-white text-gray-900\"><main class=\"prose mx-auto p-4\">";
  for (int i = 0; i < 200; ++i)
    page += "<p class=\"mt-2 text-sm font-medium hover:underline ephemeral-drag:opacity-50 w-" + std::to_string(i % 96) +
            "\">line</p>";
  page += "<input class=\"form-input rounded\"></main></body></html>";
  (void)base::WriteFile(home + "/notes/plan.html", page);
  ::setenv("FERNWICK_APP_DATA_DIR", tmp.Sub("data").c_str(), 1);
  fernwick::bench::LoopbackSite site(tmp, home);
  const int port = site.port;
  const std::string& host = site.host;
  auto& reg = site.reg;
  (void)reg->Register(home + "/notes/plan.html", server::session::ViaOpened);
  site.Serve();
  {
    fernwick::bench::LoopbackClient c(port);
    auto [status, css] = c.Do("GET", host, "/tailwindcss/notes/plan.css", "", "");
    if (status != 200 || css.empty()) {
      std::fprintf(stderr, "bench tailwind: no stylesheet (status %d); is FERNWICK_TAILWIND_BIN set?\n", status);
      return 1;
    }
    (void)base::WriteFile(argv[1], css, 0644);
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  site.Close();
  return 0;
}
