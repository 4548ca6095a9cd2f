#include "app/delegate/hand_off.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/appmodel/app_identity.h"
#include "app/delegate/bus_owner.h"
#include "app/update/bus_update_now.h"
#include "lib/base/file_util.h"

namespace fernwick::app::delegate {

namespace {

constexpr size_t kMaxLock = 4096;

// Whether pid has ended: gone, or a zombie that nobody reaped yet.
bool Ended(int32_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  auto stat = base::ReadFileLimited("/proc/" + std::to_string(pid) + "/stat", kMaxLock);
  if (!stat) return true;
  const size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

}  // namespace

std::optional<RunningCopy> OtherRunning(const std::string& busName) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return std::nullopt;
  const BusOwnerAnswer asked = BusNameOwnerPid(address, busName, std::chrono::seconds(3));
  if (!asked.reached || !asked.pid || static_cast<pid_t>(*asked.pid) == ::getpid()) return std::nullopt;
  const auto pid = static_cast<int32_t>(*asked.pid);
  return RunningCopy{pid, update::ProgramFolderOf(pid)};
}

std::string CoreLockPath(const std::optional<std::string>& configBase) {
  if (configBase) return *configBase + "/fernwick/lock";
  if (const char* b = std::getenv("FERNWICK_CONFIG_BASE"); b && b[0] == '/') return std::string(b) + "/fernwick/lock";
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return std::string(x) + "/fernwick/lock";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/fernwick/lock";
}

std::optional<int32_t> ReadLockPID(const std::string& lockPath) {
  auto text = base::ReadFileLimited(lockPath, kMaxLock);
  if (!text) return std::nullopt;
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  std::string_view rest(*text);
  const size_t first = rest.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(first);
  std::string_view line = rest.substr(0, rest.find('\n'));
  line = line.substr(0, line.find_last_not_of(kSpace) + 1);
  if (line.starts_with('+')) line.remove_prefix(1);
  int32_t pid = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
  if (ec != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
  return pid;
}

bool IsLegacy(const RunningCopy& copy, const std::string& lockPath) {
  const bool core = copy.folder && appmodel::AppIdentity::hasHostBinary(*copy.folder);
  return appmodel::AppIdentity::isLegacyInstance(copy.pid, core, core ? ReadLockPID(lockPath) : std::nullopt);
}

bool StopLegacy(const RunningCopy& copy, double timeout) {
  ::kill(copy.pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (!Ended(copy.pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void Give(const std::string& busName, const std::vector<std::string>& paths, const std::optional<std::string>& appID,
          std::ostream& err) {
  std::vector<std::string> absolute;
  for (const auto& p : paths) absolute.push_back(std::filesystem::absolute(p).lexically_normal().string());
  if (auto given = update::GiveToRunningCopy(busName, absolute, appID, 5); !given)
    err << "Fernwick: " << given.error().message() << "\n";
  err << kAnotherCopyLine << "\n" << std::flush;
}

HandOffOutcome HandOff(const std::optional<RunningCopy>& other, const std::string& busName,
                       const std::string& lockPath, const std::vector<std::string>& paths,
                       const std::optional<std::string>& appID, std::ostream& err) {
  if (!other) return HandOffOutcome::carryOn;
  if (IsLegacy(*other, lockPath)) return StopLegacy(*other, 3) ? HandOffOutcome::carryOn : HandOffOutcome::legacyStayed;
  Give(busName, paths, appID, err);
  return HandOffOutcome::handedOver;
}

}  // namespace fernwick::app::delegate
