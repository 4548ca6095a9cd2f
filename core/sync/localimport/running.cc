#include "core/sync/localimport/running.h"

#include <charconv>
#include <cstdint>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::localimport {

namespace {

constexpr size_t kServedLimit = 4u << 20;

base::Result<json::Value> ServedRoots(const std::string& user_data) {
  auto text = TRY(base::ReadFileLimited(base::filepath::Join(user_data, "served-roots.json"), kServedLimit));
  auto v = TRY(json::Read(text));
  if (!v.IsObject()) return base::Fail("localimport: served-roots.json is not an object");
  return v;
}

pid_t ServedRootsPID(const std::string& user_data) {
  auto v = ServedRoots(user_data);
  if (!v) return 0;
  const int64_t pid = (*v)["pid"].IntOr(0);
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

pid_t SingletonPID(const std::string& user_data) {
  auto target = base::ReadLink(base::filepath::Join(user_data, "SingletonLock"));
  if (!target) return 0;
  std::string_view t = *target;
  if (size_t dash = t.rfind('-'); dash != std::string_view::npos) t.remove_prefix(dash + 1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n <= 0 || n > INT32_MAX) return 0;
  return static_cast<pid_t>(n);
}

}  // namespace

std::pair<pid_t, bool> RunningPID(const std::string& user_data, const ProcessTest& alive) {
  for (pid_t pid : {ServedRootsPID(user_data), SingletonPID(user_data)})
    if (pid > 0 && alive(pid)) return {pid, true};
  return {0, false};
}

std::vector<int> ServedPorts(const std::string& user_data) {
  std::vector<int> out;
  auto v = ServedRoots(user_data);
  if (!v) return out;
  const json::Value& roots = (*v)["roots"];
  if (!roots.IsArray()) return out;
  for (const json::Value& r : roots.array()) {
    const int64_t port = r["port"].IntOr(0);
    if (port > 0 && port <= 65535) out.push_back(static_cast<int>(port));
  }
  return out;
}

bool IsLocalCommand(std::string_view command) {
  std::string c = base::ToLower(base::TrimSpace(command));
  return c.find("corvantalocal") != std::string::npos || c.find("corvanta-local") != std::string::npos ||
         c.find("corvanta local") != std::string::npos;
}

}  // namespace fernwick::localimport
