#include "core/servedupload/upload_part.h"

#include <fmt/format.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/servedupload/refusal.h"
#include "lib/base/crypto.h"
#include "lib/http/multipart.h"

namespace fernwick::servedupload {
namespace {

constexpr size_t kPiece = 1 << 20;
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

// Runs a task over each piece of the file part on a thread of its own,
// while the request's thread reads the next piece from the body. One piece
// at a time: Post waits for the previous one. The thread is joined when the
// worker goes, after its piece.
class PieceWorker {
 public:
  using Task = std::function<base::Status(std::string_view piece)>;
  explicit PieceWorker(Task task) : task_(std::move(task)), thread_([this] { Run(); }) {}
  ~PieceWorker() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Waits for the previous piece, then hands piece over (it must stay
  // unchanged until the next Wait); the previous pieces' status.
  base::Status Post(std::string_view piece) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !busy_; });
    if (!status_) return status_;
    piece_ = piece;
    busy_ = true;
    cv_.notify_all();
    return base::Ok();
  }
  // Waits for the last piece; the first failure of the task, if any.
  base::Status Wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !busy_; });
    return status_;
  }

 private:
  void Run() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return busy_ || stop_; });
      if (!busy_) return;
      const std::string_view piece = piece_;
      lk.unlock();
      base::Status st = status_ ? task_(piece) : base::Ok();
      lk.lock();
      if (!st && status_) status_ = std::move(st);
      busy_ = false;
      cv_.notify_all();
    }
  }

  Task task_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string_view piece_;
  bool busy_ = false;
  bool stop_ = false;
  base::Status status_;
  std::thread thread_;  // last: starts after every member it uses
};

// The file part's pieces, hashed on one worker and handed to the sink on
// another, side by side.
class PiecePipe {
 public:
  explicit PiecePipe(PartSink& sink)
      : hasher_([this](std::string_view p) {
          hash_.Update(p);
          return base::Ok();
        }),
        writer_([&sink](std::string_view p) { return sink.Write(p); }) {}
  // Waits until both are done with the previous piece, then hands piece to
  // both; the sink's first failure, if any.
  base::Status Post(std::string_view piece) {
    TRY(Wait());
    TRY(hasher_.Post(piece));
    return writer_.Post(piece);
  }
  base::Status Wait() {
    TRY(hasher_.Wait());
    return writer_.Wait();
  }
  // The digest of every piece; only after Wait.
  std::string FinalHex() { return hash_.FinalHex(); }

 private:
  base::Sha256Hasher hash_;
  PieceWorker hasher_;
  PieceWorker writer_;
};

}  // namespace

base::Result<size_t> ClosingBoundaryReader::Read(char* buf, size_t n) {
  auto got = body_.Read(buf, n);
  if (got && *got > 0) Watch(std::string_view(buf, *got));
  return got;
}

void ClosingBoundaryReader::Watch(std::string_view piece) {
  if (seen_ || needle_.empty()) return;
  const size_t keep = needle_.size() - 1;
  // A needle that starts in the kept tail ends in the first bytes of piece.
  std::string joined = tail_;
  joined.append(piece.substr(0, std::min(piece.size(), keep)));
  if (::memmem(joined.data(), joined.size(), needle_.data(), needle_.size()) != nullptr ||
      ::memmem(piece.data(), piece.size(), needle_.data(), needle_.size()) != nullptr) {
    seen_ = true;
    tail_.clear();
    return;
  }
  if (piece.size() >= keep) {
    tail_.assign(piece.substr(piece.size() - keep));
  } else {
    tail_.append(piece);
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }
}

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
  ClosingBoundaryReader closing(body, "--" + boundary->second + "--");
  http::MultipartReader parts(closing, boundary->second);
  std::optional<UploadPart> file;
  std::optional<base::Error> refused;  // the sink's refusal, answered at the end
  // Pieces no larger than the body needs, between 64 KiB and 1 MiB.
  const size_t piece = std::clamp(closing.SizeHint(), kMinPiece, kPiece);
  std::string bufs[2] = {std::string(piece, '\0'), std::string(piece, '\0')};
  for (;;) {
    auto next = parts.NextPart();
    if (!next) return base::Fail(Unreadable());
    http::Part* part = *next;
    if (part == nullptr) break;
    const Disposition d = ParseDisposition(part->header.Get("Content-Disposition"));
    const bool take = !file && d.name == "file" && d.has_filename;
    bool keep = false;
    if (take) {
      file.emplace();
      file->filename = d.filename;
      if (auto opened = sink.Open(d.filename); !opened) {
        if (RefusalStatus(opened.error()) == 0) return base::Fail(opened.error());
        refused = opened.error();
      } else {
        keep = true;
      }
    }
    // Two buffers: one is read into while the worker has the other. Any
    // other part is read to its end and dropped.
    std::optional<PiecePipe> worker;
    if (keep) worker.emplace(sink);
    for (int cur = 0;; cur ^= 1) {
      // A buffer is filled before it is handed on, so the worker gets few,
      // large pieces however small the body's reads are.
      std::string& buf = bufs[cur];
      size_t filled = 0;
      bool ended = false;
      while (filled < buf.size()) {
        const size_t room = buf.size() - filled;
        const size_t want = take ? std::min(room, limit + 1 - std::min(limit + 1, size_t(file->size))) : room;
        if (want == 0) return base::Fail(Refusal(413, fmt::format("Files are limited to {} bytes.", limit)));
        auto n = part->Read(buf.data() + filled, want);
        if (!n) return base::Fail(Unreadable());
        if (*n == 0) {
          ended = true;
          break;
        }
        if (take) file->size += static_cast<int64_t>(*n);
        if (take) filled += *n;
      }
      if (keep && filled > 0) TRY(worker->Post(std::string_view(buf.data(), filled)));
      if (ended) break;
    }
    if (take && static_cast<size_t>(file->size) > limit)
      return base::Fail(Refusal(413, fmt::format("Files are limited to {} bytes.", limit)));
    if (keep) {
      TRY(worker->Wait());
      file->sha256 = worker->FinalHex();
    }
  }
  if (!closing.seen()) return base::Fail(Unreadable());
  if (refused) return base::Fail(*refused);
  return file;
}

}  // namespace fernwick::servedupload
