// The save crash driver: in the served folder argv[1], from index argv[2]
// on, saves page n of notes/todo.html through the commit host's save lane,
// printing "S n" after each acknowledged save. With argv[3] = "check",
// "pass" or "syncdir" it kills itself with SIGKILL during save argv[4] (from
// the start index): in the request's own step just before the rename, in
// the lane's first check of the document (its replaced version kept), or in
// the folder sync just after the rename. With "none" it runs until killed.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/commits/commit_host.h"
#include "core/served/consent.h"
#include "tests/lanes_crash/save_content.h"

namespace {

void Die() { ::raise(SIGKILL); }

}  // namespace

int main(int argc, char** argv) {
  using namespace fernwick;
  if (argc != 5) {
    std::fprintf(stderr, "usage: lanes_crash_driver FOLDER START MODE KILL_AT\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long start = std::atol(argv[2]);
  const std::string mode = argv[3];
  const long kill_at = start + std::atol(argv[4]);
  long n = start;

  served::ConsentPolicy policy;
  policy.trust.home = folder;
  commits::CommitHost host(folder, "crash", std::make_shared<served::ConsentRegistry>(folder, policy), nullptr,
                           nullptr);
  host.onCheckPass = [&](int) {
    if (mode == "pass" && n == kill_at) Die();
  };
  host.syncDir = [&](const std::string& dir) {
    if (mode == "syncdir" && n == kill_at) Die();
    return served::SyncDirectory(dir);
  };
  for (;; ++n) {
    commits::CommitRequest req;
    req.Kind = "browser-save";
    req.Name = commits::crash::kName;
    req.Bytes = commits::crash::Page(n);
    req.Text = true;
    req.BeforeRename = [&]() -> base::Status {
      if (mode == "check" && n == kill_at) Die();
      return base::Ok();
    };
    auto res = host.Commit(&req);
    if (!res || res->Outcome != "committed") {
      std::fprintf(stderr, "save %ld: %s\n", n, res ? res->Reason.c_str() : res.error().message().c_str());
      return 1;
    }
    std::printf("S %ld\n", n);
    std::fflush(stdout);
  }
}
