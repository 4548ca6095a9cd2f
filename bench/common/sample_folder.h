// Folder i of the large snapshots the desktop app's benchmarks decode: a
// trusted local folder, every other one served under a name of its own.
#pragma once

#include <fmt/format.h>

#include <cstdint>

#include "app/records/folder.h"

namespace fernwick::bench {

inline app::records::WireFolder SampleFolder(int i) {
  app::records::WireFolder f;
  f.id = fmt::format("f{}", i);
  f.name = fmt::format("Folder {}", i);
  f.path = fmt::format("/home/alice/Folders/Folder {}", i);
  f.displayPath = fmt::format("~/Folders/Folder {}", i);
  f.origin = app::records::WireOrigin{.kind = "local"};
  f.trusted = true;
  f.served = i % 2 == 0;
  f.address = fmt::format("folder-{}.fernwick.localhost:4711", i);
  f.url = fmt::format("http://folder-{}.fernwick.localhost:4711/", i);
  f.state = "ok";
  f.documentCount = i * 3;
  f.storageBytes = int64_t{i} * 100003;
  f.sync = app::records::WireFolderSync{.state = "off"};
  return f;
}

}  // namespace fernwick::bench
