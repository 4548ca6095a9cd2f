#include "core/system/platform/folder_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include <fmt/format.h>

#include "core/system/platform/volume_uuid.h"

namespace fernwick::platform {
namespace {

constexpr std::string_view kV2Prefix = "v2:";

bool ParseU64(std::string_view s, uint64_t* out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

DirState FromStat(const struct stat& st) {
  DirState s;
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
  s.uuid = VolumeUUID(st.st_dev);
  s.ok = true;
  return s;
}

}  // namespace

DirState StatDir(const std::string& path) {
  struct stat st;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    int r = fstat(fd, &st);
    close(fd);
    if (r != 0) return {};
    return FromStat(st);
  }
  if (stat(path.c_str(), &st) != 0) return {};
  return FromStat(st);
}

std::string IdentityText(const DirState& state) {
  if (!state.ok) return "";
  if (!state.uuid.empty()) return fmt::format("{}{}:{}", kV2Prefix, state.uuid, state.ino);
  return fmt::format("{}:{}", state.dev, state.ino);
}

bool MatchPin(std::string_view stored, const DirState& current, const DirState& home) {
  if (!current.ok) return false;
  if (stored == IdentityText(current)) return true;
  size_t colon = stored.find(':');
  if (colon == std::string_view::npos) return false;
  uint64_t dev = 0, ino = 0;
  if (!ParseU64(stored.substr(0, colon), &dev) || !ParseU64(stored.substr(colon + 1), &ino)) return false;
  if (ino != current.ino) return false;
  if (dev == current.dev) return true;
  return !current.uuid.empty() && current.uuid == home.uuid;
}

std::string DirIdentity(const std::string& path) { return IdentityText(StatDir(path)); }

IdentityMatch MatchDirIdentity(const std::string& path, std::string_view stored, const std::string& home) {
  DirState current = StatDir(path);
  if (!current.ok) return {};
  DirState home_state = StatDir(home);
  return {IdentityText(current), MatchPin(stored, current, home_state)};
}

}  // namespace fernwick::platform
