// A release table for tests: "1.32.1" is carried and selected, with a few
// files and two aliases; H is the hosted runtime origin's host name.
#pragma once

#include <string>

#include "core/carried/page_runtime/runtime_url.h"

namespace fernwick::wispruntime::testing {

inline const std::string kH = std::string(kHostedHost);
inline const std::string kRolling = "https://" + kH + "/v1/";
inline const std::string kExact = "https://" + kH + "/1.32.1/";
inline const std::string kFontAlias = "https://fonts.example.com/css2?family=Inter&display=swap";
inline const std::string kCodeAlias = "https://cdn.example.net/highlight/github.min.css";

inline Releases TestReleases() {
  Release r;
  r.version = "1.32.1";
  const std::string digest(64, 'a');
  for (const char* path : {"wisp.js", "wisp.css", "src/core/page-format.js", "A.js", "fonts/inter.css",
                           "compat/github.min.css", "caf\xC3\xA9.js"})
    r.files[path] = File{digest, "text/javascript; charset=utf-8", 10};
  r.aliases[kFontAlias] = "fonts/inter.css";
  r.aliases[kCodeAlias] = "compat/github.min.css";
  Releases all;
  all["1.32.1"] = r;
  return all;
}

inline const Releases& TestTable() {
  static const Releases table = TestReleases();
  return table;
}

inline Options TestOptions(std::string page_url = {}, bool omit_map = false) {
  return Options{&TestTable(), "1.32.1", std::move(page_url), omit_map};
}

}  // namespace fernwick::wispruntime::testing
