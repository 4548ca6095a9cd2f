// The UUID of the volume a file lives on, through libblkid, with
// /dev/disk/by-uuid as the second way when the device cannot be probed
// (no read access). The text is the UUID's 16 bytes as 32 upper-case hex
// digits; volumes whose identifier is not a 128-bit UUID (FAT serials, NTFS
// ids), all-zero UUIDs and devices without a block device (tmpfs, overlay,
// anything with major number 0) give "".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace fernwick::platform {

// The UUID text of the volume on device dev ("" when none). Answers are kept
// per device for a few seconds only: a device number is reused by the next
// volume mounted after one was removed.
std::string VolumeUUID(dev_t dev);

// A short-lived memory of UUIDs by device number (at most kMaxEntries, each
// for kKeep).
class VolumeUUIDCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kKeep = std::chrono::seconds(5);
  static constexpr size_t kMaxEntries = 64;

  // The UUID of dev: remembered, or found with look_up and remembered.
  std::string Get(dev_t dev, Clock::time_point now, const std::function<std::string(dev_t)>& look_up);

 private:
  struct Entry {
    std::string uuid;
    Clock::time_point at;
  };
  std::mutex mu_;
  std::map<dev_t, Entry> known_;
};
// The UUID text found by probing a block device or file system image.
std::string ProbeVolumeUUID(const std::string& device_path);
// blkid's UUID form ("0123abcd-...") as 32 upper-case hex digits; "" when it
// is not 16 bytes or all zero.
std::string UUIDText(std::string_view blkid_uuid);

}  // namespace fernwick::platform
