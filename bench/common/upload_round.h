// What the upload benches share: one round of an upload against its floor,
// the same content stored the way an upload's store must at least store it
// (written, flushed, linked to its name, the folder flushed).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/common/loopback_bench.h"

namespace fernwick::bench {

// Stores bytes as dir/file-<i>.bin through a flushed temporary file.
inline void FloorStore(const std::string& dir, int i, const std::string& bytes) {
  std::string tmp = dir + "/.tmp-" + std::to_string(i);
  std::string final_name = dir + "/file-" + std::to_string(i) + ".bin";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  size_t off = 0;
  while (off < bytes.size()) off += static_cast<size_t>(::write(fd, bytes.data() + off, bytes.size() - off));
  ::fsync(fd);
  ::close(fd);
  ::link(tmp.c_str(), final_name.c_str());
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(d);
  ::close(d);
  ::unlink(tmp.c_str());
}

struct UploadRound {
  double up = 0, floor = 0;  // milliseconds
  std::string answer;        // the upload's 200 answer; empty after any other
};

// Round i: the prepared request sent over client and its answer read, and
// the floor's store of content into floor_dir, each going first in every
// other round so that neither always meets the disk just after the other's
// flush.
inline UploadRound UploadAgainstFloor(LoopbackClient& client, const std::string& request,
                                      const std::string& floor_dir, int i, const std::string& content) {
  using Clock = std::chrono::steady_clock;
  UploadRound out;
  auto upload = [&] {
    auto t0 = Clock::now();
    client.Send(request);
    auto [status, text] = client.ReadAnswer();
    out.up = Ms(Clock::now() - t0);
    out.answer = status == 200 ? text : "";
    if (status != 200) std::fprintf(stderr, "upload %d answered %d: %s\n", i, status, text.c_str());
  };
  auto store_floor = [&] {
    auto f0 = Clock::now();
    FloorStore(floor_dir, i, content);
    out.floor = Ms(Clock::now() - f0);
  };
  if (i % 2) {
    upload();
    store_floor();
  } else {
    store_floor();
    upload();
  }
  return out;
}

}  // namespace fernwick::bench
