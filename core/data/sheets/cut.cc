#include "core/data/sheets/cut.h"

#include <fmt/format.h>

#include "core/data/sheets/scan.h"
#include "lib/base/encoding.h"

namespace fernwick::gridcodec {
namespace {

constexpr std::string_view kGridStart = "<table grid";
constexpr size_t kMarkerRandomBytes = 12;

bool MarkerChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string HoleMarker(std::string_view page) {
  for (;;) {
    std::string m = "h";
    m += base::RandomHex(kMarkerRandomBytes);
    if (page.find(m) == std::string_view::npos) return m;
  }
}

std::string Hole(std::string_view marker, size_t n) {
  return fmt::format("<table grid data-hole=\"{}-{}\"></table>", marker, n);
}

base::Status CheckMarker(std::string_view marker, std::string_view page) {
  bool ok = !marker.empty();
  for (char c : marker) ok = ok && MarkerChar(c);
  if (!ok) return base::Fail("grid codec: a hole marker is letters, digits, - and _ only");
  if (page.find(marker) != std::string_view::npos) return base::Fail("grid codec: the hole marker occurs in the document");
  return base::Ok();
}

base::Result<CutResult> CutGrids(std::string_view page, std::string_view marker) {
  TRY(CheckMarker(marker, page));
  CutResult out;
  size_t copied = 0;
  size_t search = 0;
  for (;;) {
    size_t at = page.find(kGridStart, search);
    if (at == std::string_view::npos) break;
    auto end = ScanGrid(page, at, nullptr);
    if (!end) {
      search = at + 1;
      continue;
    }
    out.Text.append(page.substr(copied, at - copied));
    out.Text += Hole(marker, out.Regions.size());
    out.Regions.push_back({at, *end});
    copied = search = *end;
  }
  out.Text.append(page.substr(copied));
  return out;
}

}  // namespace fernwick::gridcodec
