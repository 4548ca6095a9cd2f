// The UUID of the volume a file lives on, through libblkid, with
// /dev/disk/by-uuid as the second way when the device cannot be probed
// (no read access). The text is the UUID's 16 bytes as 32 upper-case hex
// digits; volumes whose identifier is not a 128-bit UUID (FAT serials, NTFS
// ids), all-zero UUIDs and devices without a block device (tmpfs, overlay,
// anything with major number 0) give "".
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace fernwick::platform {

// The UUID text of the volume on device dev ("" when none). Answers are kept
// per device for the life of the process.
std::string VolumeUUID(dev_t dev);
// The UUID text found by probing a block device or file system image.
std::string ProbeVolumeUUID(const std::string& device_path);
// blkid's UUID form ("0123abcd-...") as 32 upper-case hex digits; "" when it
// is not 16 bytes or all zero.
std::string UUIDText(std::string_view blkid_uuid);

}  // namespace fernwick::platform
