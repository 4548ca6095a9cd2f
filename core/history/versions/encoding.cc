// Keyframes and deltas of a history: choosing the group of a new version,
// making its encoded copy, the one-keyframe cache and reading versions back.
// The publication (publish.cc) puts the encoded files in place.
#include <sys/stat.h>

#include "core/history/versions/codec.h"
#include "core/history/versions/store.h"
#include "lib/base/pass_times.h"

namespace fernwick::versions {

using internal::FrameContentSize;

namespace {
// A keyframe file as the cache knows it: a file replaced or written over
// has another size or time.
std::string KeyframeId(std::string_view folder, std::string_view keyframe, const struct stat& st) {
  const int64_t mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return fmt::format("{}/{}/{}/{}", folder, keyframe, st.st_size, mtime_ns);
}
}  // namespace

base::Result<std::shared_ptr<const std::string>> Store::KeyframeBytes(HistoryRef& h, std::string_view keyframe) {
  const struct stat st = TRY(h.root.Lstat(keyframe));
  if (!S_ISREG(st.st_mode)) return base::Fail(std::string(kNotRegularFile), kCodeNotRegular);
  const std::string id = KeyframeId(h.folder, keyframe, st);
  if (id == keyframe_.id) return keyframe_.data;
  const std::string frame = TRY(h.root.ReadRegular(keyframe, kMaxVersionBytes));
  auto data = std::make_shared<const std::string>(TRY(DecodeFrame(std::nullopt, frame)));
  keyframe_ = KeyframeCache{id, data, nullptr};
  return data;
}

namespace {
base::PassTime encode_pass("versions.encode");
base::PassTime dictionary_pass("versions.dictionary");
}  // namespace

base::Result<std::shared_ptr<const DeltaDictionary>> Store::KeyframeDictionary(HistoryRef& h,
                                                                              std::string_view keyframe) {
  base::TimedPass timed(dictionary_pass);
  auto data = TRY(KeyframeBytes(h, keyframe));
  if (keyframe_.data != data) return DeltaDictionary::Make(data);  // not cached (cannot happen)
  if (!keyframe_.dict) keyframe_.dict = TRY(DeltaDictionary::Make(data));
  return keyframe_.dict;
}

void Store::CacheNewKeyframe(HistoryRef& h, std::string_view keyframe, std::string_view bytes) {
  // Only a keyframe that deltas are made against is worth its copy.
  if (static_cast<int64_t>(bytes.size()) > kMaxDeltaBytes) return;
  auto st = h.root.Lstat(keyframe);
  if (!st || !S_ISREG(st->st_mode)) return;
  keyframe_ = KeyframeCache{KeyframeId(h.folder, keyframe, *st), std::make_shared<const std::string>(bytes), nullptr};
}

base::Result<std::string> Store::ReadVersion(HistoryRef& h, const Entry& e, bool plain_unbounded) {
  if (e.plain) return h.root.ReadRegular(e.name, plain_unbounded ? -1 : kMaxVersionBytes);
  if (!e.delta.empty()) {
    const auto key = TRY(KeyframeBytes(h, e.keyframe));
    const std::string delta = TRY(h.root.ReadRegular(e.delta, kMaxVersionBytes));
    if (delta.empty()) return *key;
    return DecodeFrame(std::string_view(*key), delta);
  }
  return base::FailErrno(fmt::format("versions: open {}", e.name), ENOENT);
}

Store::EncodingPlan Store::PlanEncoding(HistoryRef& h, const std::vector<Entry>& entries, std::string_view bytes) {
  EncodingPlan plan;
  // Only the group of the newest encoded version is ever extended.
  const Entry* newest = nullptr;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!it->keyframe.empty()) {
      newest = &*it;
      break;
    }
  }
  if (!newest) return plan;
  for (const Entry& e : entries) {
    if (e.keyframe == newest->keyframe) plan.delta_sum += e.delta_bytes;
  }
  if (static_cast<int64_t>(bytes.size()) > kMaxDeltaBytes) return plan;
  const std::optional<int64_t> key_size = FrameContentSize(h.root, newest->keyframe);
  if (!key_size || *key_size > kMaxDeltaBytes) return plan;
  auto st = h.root.Lstat(newest->keyframe);
  if (!st) return plan;
  auto dict = KeyframeDictionary(h, newest->keyframe);
  if (!dict) return plan;
  plan.try_delta = true;
  plan.keyframe = newest->keyframe;
  plan.dict = std::move(*dict);
  plan.keyframe_file_size = st->st_size;
  return plan;
}

base::Result<Store::EncodedCopy> Store::Encode(const EncodingPlan& plan, std::string_view bytes) {
  base::TimedPass timed(encode_pass);
  if (plan.try_delta) {
    // A group grows only while its keyframe file outweighs all its deltas.
    auto frame = EncodeDelta(*plan.dict, bytes, &encoder_);
    if (frame && plan.keyframe_file_size >= plan.delta_sum + static_cast<int64_t>(frame->size())) {
      return EncodedCopy{plan.keyframe, std::move(*frame)};
    }
  }
  return EncodedCopy{"", TRY(EncodeKeyframe(bytes, &encoder_))};
}

base::Result<int64_t> Store::VersionSize(HistoryRef& h, const Entry& e) {
  if (e.plain) return e.size;
  if (e.delta.empty()) return 0;
  const std::string& frame_file = e.delta_bytes == 0 ? e.keyframe : e.delta;
  if (auto n = FrameContentSize(h.root, frame_file)) return *n;
  auto data = ReadVersion(h, e);
  return data ? static_cast<int64_t>(data->size()) : 0;
}

void Store::WithSizes(HistoryRef& h, std::vector<Entry>& entries) {
  for (Entry& e : entries) {
    if (e.size_known || e.plain || e.delta.empty()) continue;
    if (auto n = VersionSize(h, e); n) {
      e.size = *n;
      e.size_known = true;
    } else {
      e.size = 0;
    }
  }
}

}  // namespace fernwick::versions
