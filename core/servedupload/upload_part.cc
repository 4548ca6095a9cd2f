#include "core/servedupload/upload_part.h"

#include <fmt/format.h>
#include <string.h>

#include <vector>

#include "core/servedupload/refusal.h"
#include "lib/base/crypto.h"
#include "lib/http/multipart.h"

namespace fernwick::servedupload {
namespace {

constexpr size_t kPiece = 256 * 1024;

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
                                                       size_t limit) {
  auto media = http::ParseMediaType(content_type);
  if (!media || media->type != "multipart/form-data") return base::Fail(Refusal(400, kNotMultipart));
  auto boundary = media->params.find("boundary");
  if (boundary == media->params.end() || boundary->second.empty())
    return base::Fail(Refusal(400, kNotMultipart));
  ClosingBoundaryReader closing(body, "--" + boundary->second + "--");
  http::MultipartReader parts(closing, boundary->second);
  std::optional<UploadPart> file;
  std::string scratch;
  for (;;) {
    auto next = parts.NextPart();
    if (!next) return base::Fail(Unreadable());
    http::Part* part = *next;
    if (part == nullptr) break;
    const Disposition d = ParseDisposition(part->header.Get("Content-Disposition"));
    if (!file && d.name == "file" && d.has_filename) {
      UploadPart up;
      up.filename = d.filename;
      base::Sha256Hasher hash;
      up.content.reserve(std::min(limit + 1, closing.SizeHint()));
      for (;;) {
        const size_t old = up.content.size();
        const size_t want = std::min(kPiece, limit + 1 - std::min(limit + 1, old));
        if (want == 0) return base::Fail(Refusal(413, fmt::format("Files are limited to {} bytes.", limit)));
        if (old + want > up.content.capacity()) up.content.reserve(std::max(old + want, 2 * up.content.capacity()));
        base::Result<size_t> n = size_t{0};
        up.content.resize_and_overwrite(old + want, [&](char* p, size_t) {
          n = part->Read(p + old, want);
          return old + (n ? *n : 0);
        });
        if (!n) return base::Fail(Unreadable());
        if (*n == 0) break;
        hash.Update(std::string_view(up.content).substr(old, *n));
      }
      if (up.content.size() > limit)
        return base::Fail(Refusal(413, fmt::format("Files are limited to {} bytes.", limit)));
      up.sha256 = hash.FinalHex();
      file = std::move(up);
      continue;
    }
    // Any other part is read to its end and dropped.
    scratch.resize(kPiece);
    for (;;) {
      auto n = part->Read(scratch.data(), scratch.size());
      if (!n) return base::Fail(Unreadable());
      if (*n == 0) break;
    }
  }
  if (!closing.seen()) return base::Fail(Unreadable());
  return file;
}

}  // namespace fernwick::servedupload
