#include "core/system/platform/volume_uuid.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <blkid/blkid.h>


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

std::string VolumeUUIDCache::Get(dev_t dev, Clock::time_point now,
                                 const std::function<std::string(dev_t)>& look_up) {
  {
    std::lock_guard lock(mu_);
    if (auto it = known_.find(dev); it != known_.end() && now - it->second.at < kKeep) return it->second.uuid;
  }
  std::string uuid = look_up(dev);
  std::lock_guard lock(mu_);
  if (known_.size() >= kMaxEntries) std::erase_if(known_, [&](const auto& e) { return now - e.second.at >= kKeep; });
  if (known_.size() >= kMaxEntries) known_.clear();
  known_[dev] = Entry{uuid, now};
  return uuid;
}

std::string VolumeUUID(dev_t dev) {
  if (major(dev) == 0) return "";  // anonymous devices: tmpfs, overlay, proc
  static auto* cache = new VolumeUUIDCache();  // lives until exit
  return cache->Get(dev, VolumeUUIDCache::Clock::now(), [](dev_t d) {
    std::string uuid;
    if (char* name = blkid_devno_to_devname(d)) {
      uuid = ProbeVolumeUUID(name);
      free(name);
    }
    if (uuid.empty()) uuid = UUIDFromByUUID(d);
    return uuid;
  });
}

}  // namespace fernwick::platform
