// update_check: one round of the self-updater's loop against a feed, as the
// core runs it, printing its log lines on standard output.
//
//   update_check FEED_URL UPDATES_DIR INSTALL_PATH CURRENT KEY_HEX
//
// The loop checks at once and ends after that check.
#include <cstdio>
#include <string>

#include "core/updates/feed/updater.h"
#include "lib/base/encoding.h"

int main(int argc, char** argv) {
  using namespace fernwick::update;
  if (argc != 6) {
    std::fprintf(stderr, "usage: update_check FEED_URL UPDATES_DIR INSTALL_PATH CURRENT KEY_HEX\n");
    return 2;
  }
  Updater u;
  u.feed_url = argv[1];
  u.dir = argv[2];
  u.install_path = argv[3];
  u.current = argv[4];
  u.keys = {{"fernwick-2026-10", base::HexDecode(argv[5]).value_or("")}};
  u.client = std::make_shared<http::Client>();
  u.os = "linux";
  u.arch = "amd64";
  u.first_check = std::chrono::milliseconds(1);
  u.logf = [](std::string_view line) { std::printf("%.*s\n", static_cast<int>(line.size()), line.data()); };
  base::Context stop = base::WithCancel(base::Background());
  int code = 1;
  u.checked = [&](const CheckResult& r) {
    if (!r.err) code = 0;
    if (!r.found.empty()) std::printf("ready %s\n", r.found.c_str());
    stop.Cancel();
  };
  u.Run(stop, nullptr);
  std::fflush(stdout);
  return code;
}
