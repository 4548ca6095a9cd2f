// Zstandard frames of the version store.
//
// Keyframe: one frame of a version's whole bytes, no dictionary, content
// checksum on, single segment (the header states the content size and the
// window is the content). Delta: one frame compressed against the keyframe's
// decoded bytes as a raw content dictionary (no dictionary id in the header),
// content checksum on, window 1 MiB doubled while smaller than twice the sum
// of dictionary and content sizes. Both decode with the reference `zstd`
// tool: `zstd -d` and `zstd -d --patch-from=<keyframe content>`.
// Decoding refuses content over 50 MiB.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

struct ZSTD_CDict_s;

namespace fernwick::versions {

// Largest content a decode produces, and largest version file read.
inline constexpr int64_t kMaxVersionBytes = 52428800;
// Largest version and keyframe content that take part in a delta.
inline constexpr int64_t kMaxDeltaBytes = 8388608;
// The compression level used for both frame kinds (the "better" speed).
inline constexpr int kFrameLevel = 9;

// A keyframe frame of data.
base::Result<std::string> EncodeKeyframe(std::string_view data);
// A keyframe's content digested once for any number of deltas against it
// (a raw content dictionary). Safe to use from several threads at once.
class DeltaDictionary {
 public:
  // Digests content; the dictionary keeps it alive.
  static base::Result<std::shared_ptr<const DeltaDictionary>> Make(std::shared_ptr<const std::string> content);
  ~DeltaDictionary();
  DeltaDictionary(const DeltaDictionary&) = delete;
  DeltaDictionary& operator=(const DeltaDictionary&) = delete;
  // The keyframe content.
  std::string_view content() const { return *content_; }

 private:
  friend base::Result<std::string> EncodeDelta(const DeltaDictionary& dict, std::string_view data);
  DeltaDictionary() = default;
  std::shared_ptr<const std::string> content_;
  ::ZSTD_CDict_s* cdict_ = nullptr;
};

// A delta frame of data against the keyframe content of dict.
base::Result<std::string> EncodeDelta(const DeltaDictionary& dict, std::string_view data);
// The window size a delta of these sizes is made with.
int64_t DeltaWindowSize(int64_t dict_size, int64_t data_size);
// Decodes one frame; dict is the keyframe content for a delta (present, even
// if empty) and nullopt for a keyframe.
base::Result<std::string> DecodeFrame(std::optional<std::string_view> dict, std::string_view frame);
// The content size stated by a frame header in the first bytes of a frame
// (17 are enough), or nullopt when the header does not parse or states none.
std::optional<int64_t> HeaderContentSize(std::string_view head);

}  // namespace fernwick::versions
