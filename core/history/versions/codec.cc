#include "core/history/versions/codec.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createCDict_advanced, ZSTD_compressSequences
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "lib/base/byte_diff.h"

namespace fernwick::versions {
namespace {

// Window limits of the zstd format on 64-bit builds.
constexpr int kWindowLogMin = 10;
constexpr int kWindowLogMax = 31;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

base::Status Check(size_t rc, std::string_view what) {
  if (ZSTD_isError(rc)) return base::Failf("versions: {}: {}", what, ZSTD_getErrorName(rc));
  return base::Ok();
}

int CeilLog2(int64_t n) {
  int log = 0;
  while ((int64_t{1} << log) < n) ++log;
  return log;
}

base::Result<std::string> Compress(ZSTD_CCtx* c, std::string_view data) {
  // An uninitialised buffer: the bound is as large as the input.
  const size_t bound = ZSTD_compressBound(data.size());
  std::unique_ptr<char[]> buf(new char[bound]);
  const size_t n = ZSTD_compress2(c, buf.get(), bound, data.data(), data.size());
  TRY(Check(n, "compress"));
  return std::string(buf.get(), n);
}

// A delta is made from the copies a byte diff finds when the version is a
// few edits away from its keyframe: at most a tenth of the version in new
// bytes (64 KiB at most), of which at most a 4096th (512 bytes of a 2 MiB
// page, at least 256) in runs of 16 bytes or more, a few thousand copies,
// and a bounded search. Past them the encoder's own search makes the delta:
// it also finds the short repeats inside typed or pasted text, which the
// copies miss once more than a few hundred bytes of text are new, so no
// delta is larger than it was. Values rewritten in place (digits, short
// words) have no such repeats: their copies stay the smaller delta.
base::ByteDiffLimits DeltaDiffLimits(size_t dict_size, size_t data_size) {
  base::ByteDiffLimits limits;
  limits.most_new_bytes = std::min<size_t>(65536, std::max<size_t>(256, data_size / 10));
  limits.most_long_run_bytes = std::max<size_t>(256, data_size / 4096);
  limits.long_run = 16;
  limits.most_copies = 4096;
  limits.most_searched = (dict_size + data_size) / 2 + 262144;
  limits.min_copy = 16;
  // Words a person types mostly stand elsewhere near the place too: the
  // encoder's search finds them, and so must the copies, or deltas grow.
  limits.short_copy = 6;
  limits.short_window = 1024;
  return limits;
}

// The delta frame of data made of the copies from the dictionary's content
// (the context holds the dictionary and the frame's parameters); nullopt
// when the encoder refuses them.
std::optional<std::string> CompressCopies(ZSTD_CCtx* c, size_t dict_size, const std::vector<base::CopyRange>& copies,
                                          std::string_view data) {
  std::vector<ZSTD_Sequence> seqs;
  seqs.reserve(copies.size());
  size_t at = 0;
  for (const base::CopyRange& r : copies) {
    // The distance back from the copy's place to its source, counted in the
    // dictionary's content followed by the version's.
    seqs.push_back(ZSTD_Sequence{static_cast<unsigned>(dict_size + r.to - r.from), static_cast<unsigned>(r.to - at),
                                 static_cast<unsigned>(r.size), 0});
    at = r.to + r.size;
  }
  if (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_blockDelimiters, ZSTD_sf_noBlockDelimiters)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_validateSequences, 1))) {
    return std::nullopt;
  }
  const size_t bound = ZSTD_compressBound(data.size());
  std::unique_ptr<char[]> buf(new char[bound]);
  const size_t n = ZSTD_compressSequences(c, buf.get(), bound, seqs.data(), seqs.size(), data.data(), data.size());
  if (ZSTD_isError(n)) {
    ZSTD_CCtx_reset(c, ZSTD_reset_session_only);  // parameters and dictionary stay for the search
    return std::nullopt;
  }
  return std::string(buf.get(), n);
}

base::Status SetFrameParameters(ZSTD_CCtx* c, int level, int window_log) {
  TRY(Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level), "level"));
  TRY(Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), "checksum"));
  TRY(Check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1), "content size"));
  TRY(Check(ZSTD_CCtx_setParameter(c, ZSTD_c_dictIDFlag, 0), "dictionary id"));
  TRY(Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, window_log), "window"));
  return base::Ok();
}

}  // namespace

// The context one frame is made with: the kept encoder's, with no
// parameters or dictionary left from its last frame, or a fresh one.
class EncoderUse {
 public:
  explicit EncoderUse(Encoder* reuse) : reuse_(reuse != nullptr && reuse->cctx_ != nullptr) {
    if (reuse_) {
      c_ = reuse->cctx_;
    } else {
      owned_.reset(ZSTD_createCCtx());
      c_ = owned_.get();
    }
  }
  // The kept encoder lets go of this frame's dictionary (which may be gone
  // by its next frame) and parameters; its tables stay.
  ~EncoderUse() {
    if (reuse_) ZSTD_CCtx_reset(c_, ZSTD_reset_session_and_parameters);
  }
  EncoderUse(const EncoderUse&) = delete;
  EncoderUse& operator=(const EncoderUse&) = delete;

  base::Result<ZSTD_CCtx*> Start(int level, int window_log) {
    if (c_ == nullptr) return base::Fail("versions: cannot make a zstd encoder");
    TRY(SetFrameParameters(c_, level, window_log));
    return c_;
  }

 private:
  const bool reuse_;
  std::unique_ptr<ZSTD_CCtx, CCtxFree> owned_;
  ZSTD_CCtx* c_ = nullptr;
};

Encoder::Encoder() : cctx_(ZSTD_createCCtx()) {}
Encoder::~Encoder() { ZSTD_freeCCtx(cctx_); }

base::Result<std::string> EncodeKeyframe(std::string_view data, Encoder* reuse) {
  // A window that covers the whole content makes the frame single-segment:
  // the header then states the content size and no separate window.
  const int log = std::max<int>(kWindowLogMin, CeilLog2(static_cast<int64_t>(data.size())));
  if (log > kWindowLogMax) return base::Fail("versions: version too large to encode");
  EncoderUse use(reuse);
  const int level = static_cast<int64_t>(data.size()) > kMaxDeltaBytes ? kLargeKeyframeLevel : kKeyframeLevel;
  ZSTD_CCtx* c = TRY(use.Start(level, log));
  TRY(Check(ZSTD_CCtx_setPledgedSrcSize(c, data.size()), "size"));
  return Compress(c, data);
}

int64_t DeltaWindowSize(int64_t dict_size, int64_t data_size) {
  int64_t w = 1048576;
  while (w < 2 * (dict_size + data_size)) w *= 2;
  return w;
}

base::Result<std::shared_ptr<const DeltaDictionary>> DeltaDictionary::Make(
    std::shared_ptr<const std::string> content) {
  std::shared_ptr<DeltaDictionary> d(new DeltaDictionary());
  d->content_ = std::move(content);
  const std::string& c = *d->content_;
  // The same kind of encoder as the search's, with the smallest tables: a
  // frame from copies is coded as one from the search would be, and the
  // digest costs a few times less.
  ZSTD_compressionParameters params = ZSTD_getCParams(kDeltaLevel, c.size(), c.size());
  params.hashLog = ZSTD_HASHLOG_MIN;
  params.chainLog = ZSTD_CHAINLOG_MIN;
  params.searchLog = ZSTD_SEARCHLOG_MIN;
  d->cdict_ = ZSTD_createCDict_advanced(c.data(), c.size(), ZSTD_dlm_byRef, ZSTD_dct_rawContent, params,
                                        ZSTD_defaultCMem);
  if (!d->cdict_) return base::Fail("versions: cannot digest a keyframe for deltas");
  return std::shared_ptr<const DeltaDictionary>(std::move(d));
}

ZSTD_CDict* DeltaDictionary::SearchTables() const {
  std::call_once(search_once_, [this] {
    const std::string& c = *content_;
    const ZSTD_compressionParameters params = ZSTD_getCParams(kDeltaLevel, c.size(), c.size());
    search_cdict_ = ZSTD_createCDict_advanced(c.data(), c.size(), ZSTD_dlm_byRef, ZSTD_dct_rawContent, params,
                                              ZSTD_defaultCMem);
  });
  return search_cdict_;
}

DeltaDictionary::~DeltaDictionary() {
  ZSTD_freeCDict(cdict_);
  ZSTD_freeCDict(search_cdict_);
}

base::Result<std::string> EncodeDelta(const DeltaDictionary& dict, std::string_view data, Encoder* reuse,
                                      bool* from_copies) {
  if (from_copies) *from_copies = false;
  const int log = CeilLog2(DeltaWindowSize(static_cast<int64_t>(dict.content().size()),
                                           static_cast<int64_t>(data.size())));
  if (log > kWindowLogMax) return base::Fail("versions: version too large to encode");
  EncoderUse use(reuse);
  ZSTD_CCtx* c = TRY(use.Start(kDeltaLevel, log));
  // The encoder uses the digested tables where they are: copying them
  // (megabytes for a keyframe of a few MiB) cost more than the whole search
  // of a delta of a few changes. The window set above stays in force.
  TRY(Check(ZSTD_CCtx_setParameter(c, ZSTD_c_forceAttachDict, ZSTD_dictForceAttach), "dictionary mode"));
  // A version a few edits away from its keyframe: the copies are known, so
  // the frame is written from them without a search.
  const std::string_view key = dict.content();
  if (auto copies = base::ByteDiff(key, data, DeltaDiffLimits(key.size(), data.size()))) {
    TRY(Check(ZSTD_CCtx_refCDict(c, dict.cdict_), "dictionary"));
    if (auto frame = CompressCopies(c, key.size(), *copies, data)) {
      if (from_copies) *from_copies = true;
      return std::move(*frame);
    }
  }
  ZSTD_CDict* tables = dict.SearchTables();
  if (!tables) return base::Fail("versions: cannot digest a keyframe for deltas");
  TRY(Check(ZSTD_CCtx_refCDict(c, tables), "dictionary"));
  return Compress(c, data);
}

base::Result<std::string> DecodeFrame(std::optional<std::string_view> dict, std::string_view frame) {
  const unsigned long long stated = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (stated == ZSTD_CONTENTSIZE_ERROR) return base::Fail("versions: decode: not a zstd frame");
  if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated > static_cast<unsigned long long>(kMaxVersionBytes)) {
    return base::Failf("versions: decode: content larger than {} bytes", kMaxVersionBytes);
  }
  std::unique_ptr<ZSTD_DCtx, DCtxFree> d(ZSTD_createDCtx());
  if (!d) return base::Fail("versions: cannot make a zstd decoder");
  if (dict) TRY(Check(ZSTD_DCtx_refPrefix(d.get(), dict->data(), dict->size()), "decode dictionary"));
  std::string out;
  out.resize(stated != ZSTD_CONTENTSIZE_UNKNOWN ? stated : std::min<size_t>(frame.size() * 4 + 1024, kMaxVersionBytes));
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  size_t produced = 0;
  for (;;) {
    ZSTD_outBuffer ob{out.data(), out.size(), produced};
    const size_t rc = ZSTD_decompressStream(d.get(), &ob, &in);
    TRY(Check(rc, "decode"));
    produced = ob.pos;
    if (rc == 0) break;  // frame complete (checksum verified)
    if (produced == out.size()) {
      if (out.size() >= static_cast<size_t>(kMaxVersionBytes)) {
        // Ask for one more byte: a frame that still has content is too large.
        char probe;
        ZSTD_outBuffer pb{&probe, 1, 0};
        const size_t more = ZSTD_decompressStream(d.get(), &pb, &in);
        TRY(Check(more, "decode"));
        if (pb.pos > 0 || more != 0) {
          return base::Failf("versions: decode: content larger than {} bytes", kMaxVersionBytes);
        }
        break;
      }
      out.resize(std::min<size_t>(std::max<size_t>(out.size() * 2, 4096), kMaxVersionBytes));
    } else if (in.pos == in.size) {
      return base::Fail("versions: decode: truncated frame");
    }
  }
  if (in.pos != in.size) return base::Fail("versions: decode: trailing bytes after the frame");
  out.resize(produced);
  return out;
}

std::optional<int64_t> HeaderContentSize(std::string_view head) {
  const unsigned long long n = ZSTD_getFrameContentSize(head.data(), head.size());
  if (n == ZSTD_CONTENTSIZE_ERROR || n == ZSTD_CONTENTSIZE_UNKNOWN) return std::nullopt;
  return static_cast<int64_t>(n);
}

}  // namespace fernwick::versions
