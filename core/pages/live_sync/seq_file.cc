#include "core/pages/live_sync/seq_file.h"

#include <charconv>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::livesync {

// A high-water file is a few digits; anything longer is not one.
constexpr size_t kMaxSeqFileBytes = 256;

std::optional<int64_t> ReadSeqHighWater(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto data = base::ReadFileLimited(path, kMaxSeqFileBytes);
  if (!data) return std::nullopt;
  std::string text = base::TrimSpace(*data);
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (*first == '+') return std::nullopt;
  auto [ptr, ec] = std::from_chars(first, last, v, 10);
  if (ec != std::errc() || ptr != last || v <= 0) return std::nullopt;
  return v;
}

void WriteSeqHighWater(const std::string& path, int64_t value) {
  if (path.empty()) return;
  if (!base::MkdirAll(base::filepath::Dir(path), 0700)) return;
  (void)base::WriteFileAtomic(path, std::to_string(value));
}

}  // namespace fernwick::livesync
