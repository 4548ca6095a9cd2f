// The remote files a page names in its markup: what the warmer fetches
// ahead of need. Only absolute http and https references are taken
// ("//host/x" counts as https); relative ones are the page's own, and the
// page runtime's hosted files are carried by the program already.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::mirror {

// True for names ending in ".htm", ".html" or ".fernwick", in any case.
bool Warmable(std::string_view name);

// Whether a link of this rel is warmed at all: icon, preload, stylesheet,
// modulepreload or apple-touch-icon among its words.
bool LinkWarmed(std::string_view rel);
// For a preload link, whether its "as" kind is kept: tracks never, media
// and images by their flags; any other link passes.
bool PreloadWarmed(std::string_view rel, std::string_view as, bool images, bool video, bool audio);

// The candidate URLs of a srcset value, in order.
std::vector<std::string> SrcsetURLs(std::string_view value);

// The normalised absolute references of a page's img, link, script, audio,
// video and source elements, in document order, each once. images, video
// and audio say which media kinds are taken.
std::vector<std::string> StaticReferences(std::string_view doc, bool images, bool video, bool audio);

}  // namespace fernwick::mirror
