#include "core/apps/icons/page_icon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/apps/icons/codecs.h"
#include "core/apps/icons/monogram.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/open_at2.h"
#include "lib/base/strings.h"
#include "lib/html/tokenizer.h"
#include "lib/http/url.h"

namespace fernwick::pageapps {

namespace {

constexpr size_t kPageScan = 524288;
constexpr size_t kMaxIconFile = 2097152;
constexpr size_t kMaxDataURL = 2796203;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> DataURL(std::string_view href) {
  std::string_view rest = href.substr(5);
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view meta = rest.substr(0, comma), body = rest.substr(comma + 1);
  constexpr std::string_view kB64 = ";base64";
  if (meta.size() < kB64.size() || meta.substr(meta.size() - kB64.size()) != kB64) return std::nullopt;
  if (body.size() >= kMaxDataURL) return std::nullopt;
  meta.remove_suffix(kB64.size());
  if (meta != "image/png" && meta != "image/jpeg") return std::nullopt;
  auto bytes = base::Base64Decode(body);
  if (!bytes) return std::nullopt;
  return *bytes;
}

// Opens rel beneath the folder: no absolute path, no "..", no link leading
// out, and the last part itself no link.
std::optional<std::string> ReadBeneath(const std::string& folder, const std::string& rel) {
  int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  open_how how{};
  how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const int fd = base::OpenAt2(dir, rel, how);
  ::close(dir);
  if (fd < 0) return std::nullopt;
  const int f = fd;
  std::optional<std::string> out;
  struct stat st{};
  if (::fstat(f, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxIconFile) {
    std::string buf(kMaxIconFile + 1, '\0');
    size_t got = 0;
    bool failed = false;
    while (got < buf.size()) {
      ssize_t n = ::read(f, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (!failed && got <= kMaxIconFile) {
      buf.resize(got);
      out = std::move(buf);
    }
  }
  ::close(f);
  return out;
}

}  // namespace

std::vector<std::string> IconHrefs(std::string_view page) {
  std::vector<std::string> touch, plain;
  html::Tokenizer tz(page.substr(0, std::min(page.size(), kPageScan)));
  html::Token t;
  while (tz.Next(&t)) {
    if (t.type != html::TokenType::kStartTag || t.name != "link" || t.attrs.empty()) continue;
    std::string rel, href;
    for (const auto& a : t.attrs) {
      if (a.name == "rel") rel = Lower(base::TrimSpace(a.value));
      if (a.name == "href") href = base::TrimSpace(a.value);
    }
    if (href.empty()) continue;
    for (const auto& tok : base::Fields(rel)) {
      if (tok == "icon") plain.push_back(href);
      if (tok == "apple-touch-icon" || tok == "apple-touch-icon-precomposed") touch.push_back(href);
    }
  }
  touch.insert(touch.end(), plain.begin(), plain.end());
  return touch;
}

std::optional<std::string> IconBytes(const std::string& document_path, std::string_view href) {
  if (href.substr(0, 5) == "data:") return DataURL(href);
  auto url = http::Parse(href);
  if (!url || !url->scheme.empty() || !url->host.empty() || url->has_user || !url->opaque.empty()) return std::nullopt;
  if (url->path.empty() || url->path[0] == '/') return std::nullopt;
  return ReadBeneath(base::filepath::Dir(document_path), url->path);
}

Image IconTile(const Image& src) {
  Image canvas(kIconSize, kIconSize);
  for (int y = static_cast<int>(kSquareLow); y < static_cast<int>(kSquareHigh); y++) {
    for (int x = static_cast<int>(kSquareLow); x < static_cast<int>(kSquareHigh); x++) {
      std::copy(kLight, kLight + 4, canvas.at(x, y));
    }
  }
  int side = std::min(src.w, src.h);
  int sx = (src.w - side) / 2, sy = (src.h - side) / 2;
  int inner = static_cast<int>(kSquareHigh - kSquareLow);
  Image scaled = ScaleCubic(src, sx, sy, side, side, inner, inner);
  DrawOver(canvas, scaled, static_cast<int>(kSquareLow), static_cast<int>(kSquareLow));
  Image out(kIconSize, kIconSize);
  for (int y = 0; y < kIconSize; y++) {
    for (int x = 0; x < kIconSize; x++) {
      double cov = RoundedCoverage(x + 0.5, y + 0.5, kSquareLow, kSquareHigh, kSquareRadius);
      if (cov <= 0) continue;
      const uint8_t* p = canvas.at(x, y);
      uint8_t* o = out.at(x, y);
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
      o[3] = RoundByte(p[3] * cov);
    }
  }
  return out;
}

std::optional<Image> DocumentIcon(const std::string& document_path, std::string_view page) {
  for (const auto& href : IconHrefs(page)) {
    auto bytes = IconBytes(document_path, href);
    if (!bytes) continue;
    auto size = ReadImageSize(*bytes);
    if (!size || std::min(size->w, size->h) < 128 || std::max(size->w, size->h) > 4096) continue;
    auto img = DecodeImage(*bytes);
    if (!img) continue;
    return IconTile(*img);
  }
  return std::nullopt;
}

base::Result<std::string> AppIconPNG(const std::string& document_path, std::string_view page, std::string_view name,
                                     int size) {
  std::optional<Image> icon;
  if (!page.empty()) icon = DocumentIcon(document_path, page);
  if (!icon) {
    auto mono = Monogram(name);
    if (!mono) return std::unexpected(mono.error());
    icon = std::move(*mono);
  }
  return EncodePNG(ScaleCubic(*icon, 0, 0, icon->w, icon->h, size, size));
}

}  // namespace fernwick::pageapps
