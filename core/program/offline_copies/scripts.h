// The browser side of offline copies, carried in the program: the offline
// worker's template ("sw.js", with {{...}} placeholders) and the boot script
// ("boot.js"). VersionedWorker is the template with its version, the first
// 12 hexadecimal digits of the template's SHA-256; FillWorker puts one
// origin's values into it (each placeholder at its first occurrence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/embedded_file.h"

namespace fernwick::mirror {

using base::EmbeddedFile;
extern const EmbeddedFile kScriptFiles[];
extern const size_t kScriptFileCount;

struct WorkerValues {
  int64_t max_bytes = 0;  // 0 or less: unlimited
  bool images = false, video = false, audio = false;
  std::vector<std::string> test_upstreams;
  bool limited = false;  // reach applies
  std::vector<std::string> reach;
};

const std::string& VersionedWorker();
std::string_view BootScript();
std::string FillWorker(std::string_view versioned, const WorkerValues& v);

}  // namespace fernwick::mirror
