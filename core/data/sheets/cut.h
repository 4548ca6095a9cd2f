// Cutting grids out of a page's text, leaving a small marked hole for each.
//
// Each canonical grid (one the strict scanner accepts) is replaced by the
// hole <table grid data-hole="MARKER-N"></table>, N counting grids from 0,
// and its byte region in the uncut text is returned, so that a reader can
// parse the small remainder as HTML, find each hole in the tree and read
// the grid from its own bytes. Markup that starts like a grid but does not
// scan stays in the text. Markers are letters, digits, "-" and "_", and
// must not occur in the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::gridcodec {

// The byte offsets of one cut grid in the uncut text, End exclusive.
struct Region {
  size_t Start = 0;
  size_t End = 0;
  bool operator==(const Region&) const = default;
};

// The text with its grids cut out, and their regions in page order.
struct CutResult {
  std::string Text;
  std::vector<Region> Regions;
};

// A fresh marker: "h" and 24 random lower-case hex digits, not in the page.
std::string HoleMarker(std::string_view page);

// The hole for grid n.
std::string Hole(std::string_view marker, size_t n);

// Fails when the marker has other characters than letters, digits, "-" and
// "_" (or is empty), or occurs in the page.
base::Status CheckMarker(std::string_view marker, std::string_view page);

// Cuts every canonical grid out of the page (see above).
base::Result<CutResult> CutGrids(std::string_view page, std::string_view marker);

}  // namespace fernwick::gridcodec
