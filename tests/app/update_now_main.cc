// The update-now command as the desktop app's program runs it: asks the
// copy of the app that owns the bundle id on the session bus, from the
// folder this program runs from.
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "app/update/bus_update_now.h"

int main(int argc, char** argv) {
  using namespace fernwick::app::update;
  std::vector<std::string> args(argv + 1, argv + argc);
  unsigned char raw[16] = {};
  std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(raw), sizeof raw);
  std::string id;
  for (unsigned char b : raw) id += fmt::format("{:02X}", b);
  auto transport = BusUpdateNowTransport::Connect(FERNWICK_APP_BUNDLE_ID);
  if (!transport) {
    std::cerr << "fernwick update-now: Fernwick is not running\n";
    return 2;
  }
  const std::string own = ProgramFolderOf(::getpid()).value_or("");
  return UpdateNowClient::run(args, own, "com.fernwick.update-now.reply." + id, **transport, std::cout, std::cerr);
}
