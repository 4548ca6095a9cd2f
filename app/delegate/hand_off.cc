#include "app/delegate/hand_off.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/delegate/bus_owner.h"
#include "app/update/bus_update_now.h"
#include "lib/base/process.h"

namespace fernwick::app::delegate {

std::optional<std::string> RunningCopyFolder(const std::string& busName) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return std::nullopt;
  const BusOwnerAnswer asked = BusNameOwnerPid(address, busName, std::chrono::seconds(3));
  if (asked.reached) return asked.pid ? update::ProgramFolderOf(*asked.pid) : std::nullopt;
  // A bus this does not speak to itself: through GIO.
  auto transport = update::BusUpdateNowTransport::Connect(busName);
  if (!transport) return std::nullopt;
  return (*transport)->runningBundlePath();
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  auto ca = std::filesystem::weakly_canonical(a, ea), cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

void HandFiles(const std::string& corePath, const std::vector<std::string>& paths, std::ostream& err) {
  if (paths.empty()) return;
  base::ProcessOptions o;
  o.program = corePath;
  o.argv = {corePath};
  o.argv.insert(o.argv.end(), paths.begin(), paths.end());
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kInherit;
  auto p = base::Process::Start(o);
  if (!p) {
    err << "Fernwick: cannot hand the files over: " << p.error().message() << "\n";
    return;
  }
  auto st = p->WaitFor(std::chrono::seconds(5));
  if (!st || !*st) err << "Fernwick: the files were not handed over in 5 seconds\n";
}

}  // namespace fernwick::app::delegate
