// The process's hidden-recalculation runner as a site sees it: a browser no
// one looks at that opens a page and saves it, so its computed values are
// new. The host program makes one and hands it to every site.
#pragma once

#include <string>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::server {

// The process's hidden-recalculation runner, as the sites use it.
class RecalcRunner {
 public:
  virtual ~RecalcRunner() = default;
  // Opens the page at url in the hidden browser, which must find it at the
  // entity tag etag, and has it saved; an error carries one of the
  // kRecalc* codes.
  virtual base::Status Recalculate(const base::Context& ctx, const std::string& url, const std::string& etag) = 0;
  // The secret the hidden browser sends in "Wisp-Recalc-Secret" ("" when none).
  virtual std::string HeaderSecret() const { return ""; }
};

}  // namespace fernwick::server
