#include "tests/apphost/portals.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace fernwick::testing {

Portals::Portals(const std::string& out, const std::vector<std::string>& files, bool dark) {
  std::filesystem::create_directories(out);
  base::ProcessOptions bus;
  bus.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1"};
  bus.out = base::Stdio::kPipe;
  bus.err = base::Stdio::kNull;
  auto d = base::Process::Start(bus);
  if (!d) {
    skip = "no dbus-daemon";
    return;
  }
  daemon = std::move(*d);
  for (char c; ::read(daemon.stdout_fd(), &c, 1) == 1 && c != '\n';) address += c;
  base::ProcessOptions portal;
  portal.argv = {FAKE_PORTAL, out};
  portal.argv.insert(portal.argv.end(), files.begin(), files.end());
  portal.env_entries = std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address};
  if (dark) portal.env_entries->push_back("FAKE_PORTAL_DARK=1");
  portal.out = base::Stdio::kPipe;
  auto p = base::Process::Start(portal);
  if (!p || address.empty()) return;
  fake = std::move(*p);
  std::string line;
  for (char c; ::read(fake.stdout_fd(), &c, 1) == 1 && c != '\n';) line += c;
  ready = line == "ready";
}

Portals::~Portals() {
  for (base::Process* p : {&fake, &daemon}) {
    if (p->pid() <= 0) continue;
    p->Signal(SIGTERM);
    p->Wait();
  }
}

}  // namespace fernwick::testing
