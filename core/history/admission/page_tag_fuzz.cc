// Fuzz target: placing and cutting the page tag never reads out of bounds and
// stays exact. The input is a page, optionally followed by a NUL byte and a
// tag text; InsertPageTag either leaves the page or gives a page that strips
// back to it byte for byte, and a page tag that is found strips away cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/history/admission/page_tag.h"

namespace {

using namespace fernwick::pageadmission;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "page tag fuzz: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view page = in.substr(0, nul);
  std::string_view tag = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  std::string found;
  if (PageTag(page, &found)) {
    Check(page.find(found) != std::string_view::npos, "page tag not in page");
    std::string stripped = StripPageTag(page);
    Check(stripped.size() < page.size(), "strip removed nothing");
  } else {
    Check(StripPageTag(page) == page, "strip changed a page without page tag");
  }
  if (!tag.empty()) {
    std::string placed = InsertPageTag(page, tag);
    if (placed != page) {
      Check(StripPageTag(placed) == page, "insert does not strip back");
      std::string again;
      Check(PageTag(placed, &again) && again == tag, "inserted tag not found");
    }
  }
  (void)PageRev(page);
  return 0;
}
