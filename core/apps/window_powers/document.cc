#include "core/apps/window_powers/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/json/writer.h"

namespace fernwick::windowpowers {

namespace {

// The bytes of the regular file at path, at most limit + 1 of them; "" code
// on success. Opened without waiting (a pipe put in the document's place
// would wait for a writer), then judged by the opened descriptor, so that a
// file swapped in between a look and the open is never what is read.
std::string ReadRegular(const std::string& path, uint64_t limit, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "io_error";
  struct stat st{};
  std::string code;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    code = "io_error";
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    code = "too_large";
  } else {
    out->resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    while (code.empty()) {
      if (got == out->size()) {
        if (got > limit) {
          code = "too_large";  // it grew since the look
          break;
        }
        out->resize(std::min<uint64_t>(limit + 1, got * 2 + 4096));
      }
      const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) code = "io_error";
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out->resize(got);
    if (code.empty() && got > limit) code = "too_large";
  }
  ::close(fd);
  return code;
}

}  // namespace

DocumentRead ReadAppDocument(const std::string& path) {
  std::string data;
  if (std::string code = ReadRegular(path, kMaxReadDocument, &data); !code.empty()) return {.code = std::move(code)};
  std::string value;
  value.reserve(data.size() + data.size() / 8 + 2);
  json::AppendQuoted(&value, data, json::Style::kGo, false);
  return {.code = "", .value = std::move(value)};
}

}  // namespace fernwick::windowpowers
