#include "lib/http/multipart.h"

#include <algorithm>
#include <cstring>

#include "lib/http/delimiter.h"

namespace http {
namespace {

constexpr size_t kMaxPartHeader = 16 * 1024;
constexpr size_t kFillSize = 64 * 1024;
// A read of a part's content at least this large (beyond the few bytes held
// back) goes straight from the body into the caller's buffer.
constexpr size_t kDirectRead = 16 * 1024;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c += 32;
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

base::Error Malformed(std::string_view why) {
  return base::Error(fmt::format("http: malformed multipart body: {}", why), base::kInvalid);
}

}  // namespace

base::Result<MediaType> ParseMediaType(std::string_view v) {
  MediaType mt;
  size_t semi = v.find(';');
  mt.type = Lower(Trim(v.substr(0, semi)));
  if (mt.type.empty()) return base::Fail("http: media type: no type", base::kInvalid);
  v = semi == std::string_view::npos ? std::string_view() : v.substr(semi + 1);
  while (!Trim(v).empty()) {
    v = Trim(v);
    size_t eq = v.find('=');
    if (eq == std::string_view::npos) return base::Fail("http: media type: parameter without value", base::kInvalid);
    std::string name = Lower(Trim(v.substr(0, eq)));
    v = Trim(v.substr(eq + 1));
    std::string value;
    if (!v.empty() && v[0] == '"') {
      size_t i = 1;
      for (; i < v.size() && v[i] != '"'; ++i) {
        // A backslash escapes a quote or a backslash; before anything else
        // it is itself (browsers send "C:\Photos\a.jpg" as it stands).
        if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) ++i;
        value.push_back(v[i]);
      }
      if (i >= v.size()) return base::Fail("http: media type: unterminated quoted value", base::kInvalid);
      v.remove_prefix(i + 1);
      size_t next = v.find(';');
      v = next == std::string_view::npos ? std::string_view() : v.substr(next + 1);
    } else {
      size_t next = v.find(';');
      value = std::string(Trim(v.substr(0, next)));
      v = next == std::string_view::npos ? std::string_view() : v.substr(next + 1);
    }
    if (name.empty()) return base::Fail("http: media type: empty parameter name", base::kInvalid);
    mt.params[name] = value;
  }
  return mt;
}

std::string Part::FormName() const {
  auto d = ParseMediaType(header.Get("Content-Disposition"));
  if (!d || d->type != "form-data") return "";
  auto it = d->params.find("name");
  return it == d->params.end() ? "" : it->second;
}

std::string Part::FileName() const {
  auto d = ParseMediaType(header.Get("Content-Disposition"));
  if (!d) return "";
  auto it = d->params.find("filename");
  if (it == d->params.end()) return "";
  std::string name = it->second;
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

base::Result<size_t> Part::Read(char* buf, size_t n) {
  if (done_ || n == 0) return size_t{0};
  return r_.ReadPart(buf, n, done_);
}

MultipartReader::MultipartReader(Reader& body, std::string boundary, int64_t max_bytes)
    : limited_(max_bytes >= 0 ? std::make_unique<LimitReader>(body, max_bytes) : nullptr),
      src_(limited_ ? static_cast<Reader&>(*limited_) : body),
      delim_("\r\n--" + boundary),
      buf_("\r\n") {}  // so that a boundary on the very first line looks like any other

base::Result<bool> MultipartReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0 && pos_ >= buf_.size() / 2) {
    buf_.erase(0, pos_);
    scanned_ = scanned_ > pos_ ? scanned_ - pos_ : 0;
    found_ = found_ != std::string::npos && found_ >= pos_ ? found_ - pos_ : std::string::npos;
    pos_ = 0;
  }
  size_t old = buf_.size();
  // The new bytes are read straight into the grown buffer (not zeroed first).
  base::Result<size_t> n = size_t{0};
  buf_.resize_and_overwrite(old + kFillSize, [&](char* p, size_t) {
    n = src_.Read(p + old, kFillSize);
    return old + (n ? *n : 0);
  });
  if (!n) return std::unexpected(n.error());
  if (*n == 0) eof_ = true;
  return *n > 0;
}

base::Result<std::string> MultipartReader::ReadLine() {
  for (;;) {
    size_t nl = buf_.find("\r\n", pos_);
    if (nl != std::string::npos) {
      std::string line = buf_.substr(pos_, nl - pos_);
      pos_ = nl + 2;
      return line;
    }
    if (buf_.size() - pos_ > kMaxPartHeader) return std::unexpected(Malformed("part header too long"));
    if (!TRY(Fill())) return base::Fail("http: multipart body ended early", base::kEOF);
  }
}

base::Result<size_t> MultipartReader::ReadPart(char* out, size_t n, bool& done) {
  for (;;) {
    // Each byte of the buffer is searched once: a search goes on where the
    // last one stopped, and a boundary found is kept until it is reached.
    if (found_ == std::string::npos || found_ < pos_) {
      found_ = std::string::npos;
      size_t from = std::max(pos_, scanned_);
      size_t at = FindDelimiter(buf_, delim_, from);
      if (at != std::string::npos) {
        found_ = at;
      } else if (buf_.size() >= delim_.size()) {
        // No boundary starts before here; one may start in the last bytes.
        scanned_ = std::max(from, buf_.size() - delim_.size() + 1);
      }
    }
    size_t avail;
    if (found_ != std::string::npos) {
      avail = found_ - pos_;
      if (avail == 0) {
        done = true;
        return size_t{0};
      }
    } else {
      avail = scanned_ > pos_ ? scanned_ - pos_ : 0;
    }
    if (avail > 0) {
      size_t k = std::min(n, avail);
      std::memcpy(out, buf_.data() + pos_, k);
      pos_ += k;
      return k;
    }
    // Fewer bytes than a boundary are left in the buffer, none of them
    // deliverable yet.
    if (found_ == std::string::npos && !eof_ && n >= buf_.size() - pos_ + kDirectRead) {
      size_t k = TRY(ReadDirect(out, n));
      if (k > 0) return k;
      continue;
    }
    if (!TRY(Fill())) return base::Fail("http: multipart body ended inside a part", base::kEOF);
  }
}

base::Result<size_t> MultipartReader::ReadDirect(char* out, size_t n) {
  // The bytes held back come first, then as much of the body as the source
  // gives; the content is what comes before a boundary, less the last bytes
  // when no boundary was found (one may start there), which go back to the
  // buffer. Only those few bytes are searched twice.
  const size_t held = buf_.size() - pos_;
  std::memcpy(out, buf_.data() + pos_, held);
  size_t got = 0;
  if (auto r = src_.Read(out + held, n - held); !r) {
    return std::unexpected(r.error());
  } else {
    got = *r;
  }
  if (got == 0) {
    eof_ = true;
    return base::Fail("http: multipart body ended inside a part", base::kEOF);
  }
  const std::string_view read(out, held + got);
  size_t give = FindDelimiter(read, delim_);
  if (give == std::string_view::npos) give = read.size() - std::min(read.size(), delim_.size() - 1);
  buf_.assign(read.substr(give));
  pos_ = 0;
  scanned_ = 0;
  found_ = read.size() - give >= delim_.size() ? 0 : std::string::npos;
  return give;
}

base::Result<Part*> MultipartReader::NextPart() {
  if (finished_) return nullptr;
  if (part_) {
    char scratch[16384];
    while (TRY(part_->Read(scratch, sizeof scratch)) > 0) {
    }
    part_.reset();
  } else if (!started_) {
    // Skip the preamble up to the first boundary.
    for (;;) {
      size_t at = buf_.find(delim_, pos_);
      if (at != std::string::npos) {
        pos_ = at;
        break;
      }
      if (buf_.size() - pos_ > delim_.size()) pos_ = buf_.size() - delim_.size();
      if (!TRY(Fill())) return base::Fail("http: multipart body has no boundary", base::kEOF);
    }
  }
  started_ = true;
  // At a boundary: "\r\n--B" then "--" (the end) or "\r\n".
  while (buf_.size() - pos_ < delim_.size() + 2)
    if (!TRY(Fill())) return base::Fail("http: multipart body ended early", base::kEOF);
  pos_ += delim_.size();
  if (buf_.compare(pos_, 2, "--") == 0) {
    finished_ = true;
    return nullptr;
  }
  std::string rest = TRY(ReadLine());
  if (!Trim(rest).empty()) return std::unexpected(Malformed("text after a boundary"));
  auto part = std::unique_ptr<Part>(new Part(*this));
  size_t header_bytes = 0;
  for (;;) {
    std::string line = TRY(ReadLine());
    if (line.empty()) break;
    header_bytes += line.size();
    if (header_bytes > kMaxPartHeader) return std::unexpected(Malformed("part header too long"));
    size_t colon = line.find(':');
    if (colon == std::string::npos) return std::unexpected(Malformed("header line without colon"));
    part->header.Add(Trim(std::string_view(line).substr(0, colon)), Trim(std::string_view(line).substr(colon + 1)));
  }
  part_ = std::move(part);
  return part_.get();
}

base::Result<std::unique_ptr<MultipartReader>> NewMultipartReader(Request& r, int64_t max_bytes) {
  auto mt = ParseMediaType(r.header.Get("Content-Type"));
  if (!mt || mt->type != "multipart/form-data")
    return base::Fail("http: request Content-Type isn't multipart/form-data", base::kInvalid);
  auto b = mt->params.find("boundary");
  if (b == mt->params.end() || b->second.empty() || b->second.size() > 70)
    return base::Fail("http: no multipart boundary param in Content-Type", base::kInvalid);
  return std::make_unique<MultipartReader>(r.body(), b->second, max_bytes);
}

}  // namespace http
