#include "core/platform/volume_uuid.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <blkid/blkid.h>

#include <map>
#include <mutex>

namespace fernwick::platform {
namespace {

constexpr const char* kByUUID = "/dev/disk/by-uuid";

// The UUID link in /dev/disk/by-uuid whose target is device dev.
std::string UUIDFromByUUID(dev_t dev) {
  DIR* d = opendir(kByUUID);
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    std::string link = std::string(kByUUID) + "/" + e->d_name;
    if (stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
      found = UUIDText(e->d_name);
      if (!found.empty()) break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string UUIDText(std::string_view blkid_uuid) {
  std::string hex;
  for (char c : blkid_uuid) {
    if (c == '-') continue;
    if (!isxdigit(static_cast<unsigned char>(c))) return "";
    hex.push_back(static_cast<char>(toupper(static_cast<unsigned char>(c))));
  }
  if (hex.size() != 32 || hex.find_first_not_of('0') == std::string::npos) return "";
  return hex;
}

std::string ProbeVolumeUUID(const std::string& device_path) {
  blkid_probe pr = blkid_new_probe_from_filename(device_path.c_str());
  if (pr == nullptr) return "";
  blkid_probe_enable_superblocks(pr, 1);
  blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_UUID);
  std::string out;
  const char* value = nullptr;
  if (blkid_do_safeprobe(pr) == 0 && blkid_probe_lookup_value(pr, "UUID", &value, nullptr) == 0 && value) {
    out = UUIDText(value);
  }
  blkid_free_probe(pr);
  return out;
}

std::string VolumeUUID(dev_t dev) {
  if (major(dev) == 0) return "";  // anonymous devices: tmpfs, overlay, proc
  static std::mutex mu;
  static auto* known = new std::map<dev_t, std::string>();
  {
    std::lock_guard lock(mu);
    if (auto it = known->find(dev); it != known->end()) return it->second;
  }
  std::string uuid;
  if (char* name = blkid_devno_to_devname(dev)) {
    uuid = ProbeVolumeUUID(name);
    free(name);
  }
  if (uuid.empty()) uuid = UUIDFromByUUID(dev);
  std::lock_guard lock(mu);
  known->emplace(dev, uuid);
  return uuid;
}

}  // namespace fernwick::platform
