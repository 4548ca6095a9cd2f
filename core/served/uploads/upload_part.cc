#include "core/served/uploads/upload_part.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/served/uploads/refusal.h"
#include "lib/base/crypto.h"
#include "lib/base/huge_buffer.h"
#include "lib/http/multipart.h"

namespace fernwick::servedupload {
namespace {

constexpr size_t kPiece = 2 << 20;
constexpr size_t kMinPiece = 64 << 10;

bool Separator(char c) { return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos; }

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

base::Error Unreadable() { return Refusal(400, kUnreadable); }

// The file part's pieces on their way: a ring of kSlots buffers (in huge
// pages where there are, so that direct I/O pins them cheaply) that the
// request's thread fills from the body in turn, while one thread of the
// ring's hashes them and another hands them to the sink, each in order. A
// slot is filled again only once both are done with its last piece, so the
// reader runs at most kSlots pieces ahead of the slower of the two, and the
// writer takes every piece that waits for it in one call. The threads are
// joined when the ring goes, after their pieces.
class PieceRing {
 public:
  static constexpr uint64_t kSlots = 4;

  // memory holds at least kSlots pieces.
  PieceRing(base::HugeBuffer memory, size_t piece, PartSink& sink)
      : piece_(piece),
        memory_(std::move(memory)),
        sink_(sink),
        hasher_([this] { RunHasher(); }),
        writer_([this] { RunWriter(); }) {}
  ~PieceRing() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    hasher_.join();
    writer_.join();
  }
  PieceRing(const PieceRing&) = delete;
  PieceRing& operator=(const PieceRing&) = delete;

  // The buffer of the next piece (piece bytes, aligned to kPieceAlign), once
  // both threads are done with its slot; the sink's first failure instead.
  base::Result<char*> Next() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !status_ || (posted_ - hashed_ < kSlots && posted_ - written_ < kSlots); });
    if (!status_) return std::unexpected(status_.error());
    return Slot(posted_);
  }
  // The buffer Next answered now holds the next n bytes of the part.
  void Post(size_t n) {
    {
      std::lock_guard lk(mu_);
      sizes_[posted_ % kSlots] = n;
      ++posted_;
    }
    cv_.notify_all();
  }
  // Waits until every piece was hashed and written: the sink's first
  // failure, or the digest of the pieces in lower-case hex.
  base::Result<std::string> Finish() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return hashed_ == posted_ && (written_ == posted_ || !status_); });
    if (!status_) return std::unexpected(status_.error());
    return hash_.FinalHex();
  }

 private:
  char* Slot(uint64_t i) const { return memory_.data() + (i % kSlots) * piece_; }

  void RunHasher() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return hashed_ < posted_ || stop_; });
      if (stop_) return;
      const std::string_view piece(Slot(hashed_), sizes_[hashed_ % kSlots]);
      lk.unlock();
      hash_.Update(piece);
      lk.lock();
      ++hashed_;
      cv_.notify_all();
    }
  }

  void RunWriter() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return written_ < posted_ || stop_; });
      if (stop_) return;
      const uint64_t from = written_, to = posted_;
      std::string_view pieces[kSlots];
      for (uint64_t i = from; i < to; i++) pieces[i - from] = std::string_view(Slot(i), sizes_[i % kSlots]);
      const bool go = static_cast<bool>(status_);
      lk.unlock();
      base::Status st = go ? sink_.WritePieces(std::span(pieces, to - from)) : base::Ok();
      lk.lock();
      if (!st && status_) status_ = std::move(st);
      written_ = to;
      cv_.notify_all();
    }
  }

  const size_t piece_;
  const base::HugeBuffer memory_;
  PartSink& sink_;
  base::Sha256Hasher hash_;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t sizes_[kSlots] = {};
  uint64_t posted_ = 0, hashed_ = 0, written_ = 0;
  bool stop_ = false;
  base::Status status_;
  std::thread hasher_;  // last: start after every member they use
  std::thread writer_;
};

}  // namespace

Disposition ParseDisposition(std::string_view v) {
  Disposition d;
  const size_t semi = v.find(';');
  const std::string type = Lower(TrimSpace(v.substr(0, semi)));
  v = semi == std::string_view::npos ? std::string_view() : v.substr(semi + 1);
  std::vector<std::string> seen;
  std::string name, filename;
  bool has_name = false, has_filename = false;
  while (!TrimSpace(v).empty()) {
    v = TrimSpace(v);
    const size_t eq = v.find('=');
    if (eq == std::string_view::npos) return {};
    const std::string key = Lower(TrimSpace(v.substr(0, eq)));
    if (key.empty()) return {};
    v = TrimSpace(v.substr(eq + 1));
    std::string value;
    if (!v.empty() && v.front() == '"') {
      size_t i = 1;
      for (; i < v.size() && v[i] != '"'; i++) {
        if (v[i] == '\\' && i + 1 < v.size() && Separator(v[i + 1])) ++i;
        value.push_back(v[i]);
      }
      if (i >= v.size()) return {};  // unterminated
      v.remove_prefix(i + 1);
      v = TrimSpace(v);
      if (!v.empty() && v.front() != ';') return {};
    } else {
      const size_t next = v.find(';');
      value = std::string(TrimSpace(v.substr(0, next)));
      if (value.empty()) return {};
      v = next == std::string_view::npos ? std::string_view() : v.substr(next);
    }
    if (!v.empty()) v.remove_prefix(1);  // the ';'
    for (const std::string& k : seen)
      if (k == key) return {};  // a parameter given twice makes the value unusable
    seen.push_back(key);
    if (key == "name") {
      name = std::move(value);
      has_name = true;
    } else if (key == "filename") {
      filename = std::move(value);
      has_filename = true;
    }
  }
  if (type == "form-data" && has_name) d.name = std::move(name);
  d.filename = std::move(filename);
  d.has_filename = has_filename;
  return d;
}

base::Result<std::optional<UploadPart>> ReadUploadPart(http::Reader& body, std::string_view content_type,
                                                       size_t limit, PartSink& sink) {
  auto media = http::ParseMediaType(content_type);
  if (!media || media->type != "multipart/form-data") return base::Fail(Refusal(400, kNotMultipart));
  auto boundary = media->params.find("boundary");
  if (boundary == media->params.end() || boundary->second.empty())
    return base::Fail(Refusal(400, kNotMultipart));
  // The reader answers the end of the parts only past the closing
  // delimiter, so a body cut short after a complete part is refused too.
  http::MultipartReader parts(body, boundary->second);
  std::optional<UploadPart> file;
  std::optional<base::Error> refused;  // the sink's refusal, answered at the end
  // Pieces no larger than the body needs, between 64 KiB and 2 MiB, whole
  // blocks of kPieceAlign.
  const size_t piece = (std::clamp(body.SizeHint(), kMinPiece, kPiece) + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
  std::string scratch;  // where the parts that are not kept are read
  for (;;) {
    auto next = parts.NextPart();
    if (!next) return base::Fail(Unreadable());
    http::Part* part = *next;
    if (part == nullptr) break;
    const Disposition d = ParseDisposition(part->header.Get("Content-Disposition"));
    const bool take = !file && d.name == "file" && d.has_filename;
    std::optional<PieceRing> ring;
    if (take) {
      file.emplace();
      file->filename = d.filename;
      if (auto opened = sink.Open(d.filename); !opened) {
        if (RefusalStatus(opened.error()) == 0) return base::Fail(opened.error());
        refused = opened.error();
      } else {
        ring.emplace(TRY(base::HugeBuffer::Allocate(piece * PieceRing::kSlots)), piece, sink);
      }
    }
    if (!ring && scratch.empty()) scratch.resize(piece);
    // Each piece is filled before it is handed on, so the threads get few,
    // large pieces however small the body's reads are. Any other part is
    // read to its end and dropped.
    for (bool ended = false; !ended;) {
      char* buf = ring ? TRY(ring->Next()) : scratch.data();
      size_t filled = 0;
      while (filled < piece) {
        const size_t room = piece - filled;
        const size_t want = take ? std::min(room, limit + 1 - std::min(limit + 1, size_t(file->size))) : room;
        if (want == 0) return base::Fail(Refusal(413, fmt::format("Files are limited to {} bytes.", limit)));
        auto n = part->Read(buf + filled, want);
        if (!n) return base::Fail(Unreadable());
        if (*n == 0) {
          ended = true;
          break;
        }
        if (take) file->size += static_cast<int64_t>(*n);
        if (ring) filled += *n;
      }
      if (ring && filled > 0) ring->Post(filled);
    }
    if (take && static_cast<size_t>(file->size) > limit)
      return base::Fail(Refusal(413, fmt::format("Files are limited to {} bytes.", limit)));
    if (ring) file->sha256 = TRY(ring->Finish());
  }
  if (refused) return base::Fail(*refused);
  return file;
}

}  // namespace fernwick::servedupload
