#include "core/sync/service_program/carried.h"

// Left undefined (null) unless the link brings an archive.
extern "C" {
extern const char fw_service_archive_begin[] __attribute__((weak));
extern const char fw_service_archive_end[] __attribute__((weak));
extern const char fw_service_sum_begin[] __attribute__((weak));
extern const char fw_service_sum_end[] __attribute__((weak));
}

namespace fernwick::servicerun {

Bundle CarriedBundle() {
  if (fw_service_archive_begin == nullptr || fw_service_archive_end == nullptr || fw_service_sum_begin == nullptr ||
      fw_service_sum_end == nullptr) {
    return {};
  }
  return Bundle{
      std::string_view(fw_service_archive_begin, static_cast<size_t>(fw_service_archive_end - fw_service_archive_begin)),
      std::string_view(fw_service_sum_begin, static_cast<size_t>(fw_service_sum_end - fw_service_sum_begin))};
}

}  // namespace fernwick::servicerun
