// Fuzz target: projection and canonicalisation never read out of bounds, and
// when the page held no local addresses, runtime-map blocks or character
// references of its own and each local address stands for one original:
// canonicalising a projected page gives back the page byte for byte (with
// the map block), or a page that projects to the same text (without it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/carried/page_runtime/page_scan.h"
#include "core/carried/page_runtime/projection.h"
#include "lib/base/strings.h"

namespace {

using namespace fernwick::wispruntime;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "wispruntime fuzz: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string page(reinterpret_cast<const char*>(data), size);
  const std::string page_url = "http://127.0.0.1:1212/doc.html";
  Options o = BuiltinOptions(page_url, size % 2 == 1);
  o.defer_runtime = size % 4 >= 2;
  Projection p = ProjectRuntimeHTML(page, o);
  Check(!p.unavailable || p.mappings.empty(), "an unavailable page was projected");
  if (p.mappings.empty()) Check(p.text == page, "a page without mappings changed");
  Canonical c = CanonicalizeRuntimeHTML(p.text, o.releases, page_url);
  (void)CanonicalizeRuntimeHTML(page, o.releases, page_url);

  std::string lower = base::ToLower(page);
  if (base::Contains(lower, "/_/wispjs/") || base::Contains(lower, kMapID) || base::Contains(lower, kReadyID) || base::Contains(lower, "&")) return 0;
  std::map<std::string, std::string> original_of;
  for (const Mapping& m : p.mappings) {
    auto [it, added] = original_of.emplace(m.local, m.original);
    if (!added && it->second != m.original) return 0;
  }
  Check(c.rewritten == static_cast<int>(p.mappings.size()), "rewritten count differs from the mappings");
  Check(c.found_map == (!p.mappings.empty() && !o.omit_map), "map block found where none was put, or lost");
  if (!o.omit_map) {
    Check(c.text == page, "canonicalising the projection did not give back the page");
  } else {
    // Without the map the hosted form may turn exact, but it projects the same.
    Check(ProjectRuntimeHTML(c.text, o).text == p.text, "the canonical page projects differently");
  }
  return 0;
}
