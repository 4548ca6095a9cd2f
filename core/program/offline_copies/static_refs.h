// The remote files a page names in its markup: what the warmer fetches
// ahead of need. Only absolute http and https references are taken
// ("//host/x" counts as https); relative ones are the page's own, and the
// page runtime's hosted files are carried by the program already.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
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

// What the reference values met on many pages came to: each value's
// normalised address, or that it is not taken, so that a value that many
// pages name is parsed once. At most kMaxValues are held; a further value
// starts it over.
class ReferenceMemo {
 public:
  static constexpr size_t kMaxValues = 4096;
  // The address the value came to ("" when it is not taken), or nullptr
  // when the value is not held.
  const std::string* Find(std::string_view value) const;
  void Put(std::string_view value, std::string address);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> values_;
};

// The normalised absolute references of a page's img, link, script, audio,
// video and source elements, in document order, each once. images, video
// and audio say which media kinds are taken. memo, when given, is read and
// filled.
std::vector<std::string> StaticReferences(std::string_view doc, bool images, bool video, bool audio,
                                          ReferenceMemo* memo = nullptr);

}  // namespace fernwick::mirror
