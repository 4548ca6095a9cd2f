#include "tests/apphost/portals.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace fernwick::testing {

Portals::Portals(const std::string& out, const std::vector<std::string>& files, bool dark, bool hold) {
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
  if (hold) portal.env_entries->push_back("FAKE_PORTAL_HOLD=1");
  portal.out = base::Stdio::kPipe;
  auto p = base::Process::Start(portal);
  if (!p || address.empty()) return;
  fake = std::move(*p);
  std::string line;
  for (char c; ::read(fake.stdout_fd(), &c, 1) == 1 && c != '\n';) line += c;
  ready = line == "ready";
}

bool Portals::Answer(unsigned response, const std::vector<std::string>& files) const {
  std::string list = "array:string:";
  for (size_t i = 0; i < files.size(); i++) list += (i > 0 ? "," : "") + files[i];
  base::ProcessOptions o;
  o.argv = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
            "/org/freedesktop/portal/desktop", "org.fernwick.FakePortal.Answer", "uint32:" + std::to_string(response),
            list};
  o.env_entries = std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address};
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kNull;
  auto r = base::Run(o, "", std::chrono::seconds(30));
  return r && r->status.ok();
}

Portals::~Portals() {
  for (base::Process* p : {&fake, &daemon}) {
    if (p->pid() <= 0) continue;
    p->Signal(SIGTERM);
    p->Wait();
  }
}

}  // namespace fernwick::testing
