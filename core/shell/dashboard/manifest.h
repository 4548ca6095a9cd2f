// The carried web application's manifest ("manifest.json" at the top of the
// application's files): protocol 1, the entry module, its style sheets and
// every asset the application may load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::dashboard {

struct Asset {
  std::string path;  // relative to the application's folder
  int64_t bytes = 0;
  std::string sha256;
};

struct Manifest {
  int64_t version = 0;
  int64_t protocol = 0;
  std::string package;
  std::string entry_js;
  std::vector<std::string> entry_css;
  std::vector<Asset> assets;
};

// Reads and checks a manifest: a JSON fault is "workspace manifest: <why>";
// a protocol other than 1 or an empty entry script is "workspace manifest:
// protocol <n>, entry "<script>"; want protocol 1 and an entry script".
base::Result<Manifest> LoadManifest(std::string_view bytes);

}  // namespace fernwick::dashboard
