// What the save benches of plain pages share: a page of about a given size
// whose text differs by variant, the floor every save is compared with (the
// bytes written beside the file, flushed, renamed over it and the folder
// flushed), and the percentile they report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fernwick::bench {

// A page of about kib KiB whose text differs by variant.
inline std::string LoremPage(size_t kib, int variant) {
  std::string p = fmt::format("<!doctype html>\n<html lang=\"en\"><head><title>v{}</title></head><body>\n", variant);
  const std::string line = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n";
  while (p.size() + line.size() + 16 < kib * 1024) p += line;
  p += "</body></html>\n";
  return p;
}

// Writes bytes as dir/name through dir/.<name>.tmp with both flushes.
inline bool WriteSynced(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string tmp = dir + "/." + name + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    off += static_cast<size_t>(n);
  }
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) return false;
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  const bool synced = ::fsync(d) == 0;
  ::close(d);
  return synced;
}

// The value nearest rank p (0..1) of the sorted times; 0 when there are none.
inline double NearestRank(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace fernwick::bench
