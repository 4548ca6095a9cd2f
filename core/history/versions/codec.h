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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

struct ZSTD_CDict_s;
struct ZSTD_CCtx_s;

namespace fernwick::versions {

// Largest content a decode produces, and largest version file read.
inline constexpr int64_t kMaxVersionBytes = 52428800;
// Largest version and keyframe content that take part in a delta.
inline constexpr int64_t kMaxDeltaBytes = 8388608;
// The compression levels. A delta of a few changes is as small at 6 as at
// 9, and searches in half the time. A keyframe, which starts a group of
// deltas, gains a little from 9. A version over the delta limit is a
// keyframe at every save, which the next save of the page may wait for: it
// is made at 3, the encoder's default (a 20 MiB page of markup or a 12 MiB
// JSON store in a quarter to a third of the time of level 6, about an
// eighth larger).
inline constexpr int kKeyframeLevel = 9;
inline constexpr int kDeltaLevel = 6;
inline constexpr int kLargeKeyframeLevel = 3;

// A zstd encoder kept for the next frame: its tables are allocated once, not
// at every frame (for a page of a few MiB, faulting in and clearing them
// cost as much as searching a delta). Frames made through one are the same
// format as without. Not for use from two threads at once.
class Encoder {
 public:
  Encoder();
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

 private:
  friend class EncoderUse;
  ::ZSTD_CCtx_s* cctx_ = nullptr;
};

// A keyframe frame of data (through reuse when given, else a fresh encoder),
// at kLargeKeyframeLevel when data is over kMaxDeltaBytes.
base::Result<std::string> EncodeKeyframe(std::string_view data, Encoder* reuse = nullptr);
// A keyframe's content digested once for any number of deltas against it
// (a raw content dictionary). Safe to use from several threads at once.
// The tables the encoder searches are made at the first delta that needs a
// search; a delta written from known copies needs only the content.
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
  friend base::Result<std::string> EncodeDelta(const DeltaDictionary& dict, std::string_view data, Encoder* reuse,
                                               bool* from_copies);
  DeltaDictionary() = default;
  // The digest with search tables, made once; nullptr when it cannot be.
  ::ZSTD_CDict_s* SearchTables() const;
  std::shared_ptr<const std::string> content_;
  ::ZSTD_CDict_s* cdict_ = nullptr;  // the content with the smallest tables
  mutable std::once_flag search_once_;
  mutable ::ZSTD_CDict_s* search_cdict_ = nullptr;
};

// A delta frame of data against the keyframe content of dict (through
// reuse when given, else a fresh encoder). A version a few edits away from
// the keyframe is written from the copies a byte diff finds, with no search
// (*from_copies set when given); any other is searched for as ever. Both
// are the same kind of frame.
base::Result<std::string> EncodeDelta(const DeltaDictionary& dict, std::string_view data, Encoder* reuse = nullptr,
                                      bool* from_copies = nullptr);
// The window size a delta of these sizes is made with.
int64_t DeltaWindowSize(int64_t dict_size, int64_t data_size);
// Decodes one frame; dict is the keyframe content for a delta (present, even
// if empty) and nullopt for a keyframe.
base::Result<std::string> DecodeFrame(std::optional<std::string_view> dict, std::string_view frame);
// The content size stated by a frame header in the first bytes of a frame
// (17 are enough), or nullopt when the header does not parse or states none.
std::optional<int64_t> HeaderContentSize(std::string_view head);

}  // namespace fernwick::versions
