#include "core/program/offline_copies/static_refs.h"

#include <algorithm>
#include <unordered_set>

#include "core/carried/page_runtime/runtime_url.h"
#include "core/system/offline_store/names.h"
#include "lib/base/strings.h"
#include "lib/html/plain_read.h"
#include "lib/html/tokenizer.h"
#include "lib/http/url.h"

namespace fernwick::mirror {

namespace {

bool SrcsetSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The address a reference value names, normalised; "" when it is not
// taken (relative, not http or https, the page runtime's hosted files).
std::string AddressOf(std::string_view raw) {
  std::string v = base::TrimSpace(raw);
  if (base::HasPrefix(v, "//")) v = "https:" + v;
  auto u = http::Parse(v);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty()) return {};
  const std::string host = base::ToLower(u->Hostname());
  const std::string_view runtime = wispruntime::kHostedHost;
  if (host == runtime ||
      (host.size() > runtime.size() && base::HasSuffix(host, runtime) && host[host.size() - runtime.size() - 1] == '.')) {
    return {};
  }
  auto norm = NormalizeParsedURL(v, std::move(*u));
  return norm ? std::move(*norm) : std::string();
}

class Taker {
 public:
  Taker(std::vector<std::string>& out, ReferenceMemo* memo) : out_(out), memo_(memo) {}

  void Take(std::string_view raw) {
    if (memo_) {
      if (const std::string* held = memo_->Find(raw)) {
        if (!held->empty()) Add(*held);
        return;
      }
    }
    std::string address = AddressOf(raw);
    if (memo_) memo_->Put(raw, address);
    if (!address.empty()) Add(std::move(address));
  }
  void TakeSrcset(std::string_view value) {
    for (const std::string& c : SrcsetURLs(value)) Take(c);
  }

 private:
  // A page names a few addresses: they are compared one by one until there
  // are more.
  static constexpr size_t kCompared = 16;
  void Add(std::string address) {
    if (out_.size() <= kCompared) {
      if (std::find(out_.begin(), out_.end(), address) != out_.end()) return;
    } else {
      if (seen_.empty()) seen_.insert(out_.begin(), out_.end());
      if (!seen_.insert(address).second) return;
    }
    out_.push_back(std::move(address));
  }

  std::vector<std::string>& out_;
  ReferenceMemo* memo_;
  std::unordered_set<std::string> seen_;  // out_ once it is longer than kCompared
};

// The elements whose tags count.
enum class Tag : uint8_t { kOther, kImg, kLink, kScript, kAudio, kVideo, kSource, kPicture };

Tag TagOf(std::string_view n) {
  switch (n.size()) {
    case 3: return n == "img" ? Tag::kImg : Tag::kOther;
    case 4: return n == "link" ? Tag::kLink : Tag::kOther;
    case 5: return n == "audio" ? Tag::kAudio : n == "video" ? Tag::kVideo : Tag::kOther;
    case 6: return n == "script" ? Tag::kScript : n == "source" ? Tag::kSource : Tag::kOther;
    case 7: return n == "picture" ? Tag::kPicture : Tag::kOther;
    default: return Tag::kOther;
  }
}

}  // namespace

const std::string* ReferenceMemo::Find(std::string_view value) const {
  auto it = values_.find(value);
  return it == values_.end() ? nullptr : &it->second;
}

void ReferenceMemo::Put(std::string_view value, std::string address) {
  if (values_.size() >= kMaxValues) values_.clear();
  values_.emplace(std::string(value), std::move(address));
}

bool Warmable(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot);
  return base::EqualFold(ext, ".htm") || base::EqualFold(ext, ".html") || base::EqualFold(ext, ".fernwick");
}

bool LinkWarmed(std::string_view rel) {
  auto warmed = [](std::string_view w) {
    return base::EqualFold(w, "icon") || base::EqualFold(w, "preload") || base::EqualFold(w, "stylesheet") ||
           base::EqualFold(w, "modulepreload") || base::EqualFold(w, "apple-touch-icon");
  };
  if (std::any_of(rel.begin(), rel.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    // White space beyond ASCII splits words too.
    for (const std::string& w : base::Fields(rel)) {
      if (warmed(w)) return true;
    }
    return false;
  }
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (size_t i = 0; i < rel.size();) {
    while (i < rel.size() && space(rel[i])) ++i;
    const size_t from = i;
    while (i < rel.size() && !space(rel[i])) ++i;
    if (i > from && warmed(rel.substr(from, i - from))) return true;
  }
  return false;
}

bool PreloadWarmed(std::string_view rel, std::string_view as, bool images, bool video, bool audio) {
  std::string padded = " " + base::ToLower(rel) + " ";
  if (padded.find(" preload ") == std::string::npos) return true;
  std::string kind = base::ToLower(base::TrimSpace(as));
  if (kind == "track") return false;
  if (kind == "video") return video;
  if (kind == "audio") return audio;
  if (kind == "image") return images;
  return true;
}

std::vector<std::string> SrcsetURLs(std::string_view v) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (SrcsetSpace(v[i]) || v[i] == ',')) ++i;
    if (i >= v.size()) break;
    size_t start = i;
    while (i < v.size() && !SrcsetSpace(v[i])) ++i;
    std::string_view url = v.substr(start, i - start);
    if (!url.empty() && url.back() == ',') {
      while (!url.empty() && url.back() == ',') url.remove_suffix(1);
    } else {
      int depth = 0;
      while (i < v.size()) {
        char c = v[i++];
        if (c == '(') {
          ++depth;
        } else if (c == ')') {
          if (depth > 0) --depth;
        } else if (c == ',' && depth == 0) {
          break;
        }
      }
    }
    if (!url.empty()) out.emplace_back(url);
  }
  return out;
}

std::vector<std::string> StaticReferences(std::string_view doc, bool images, bool video, bool audio,
                                          ReferenceMemo* memo) {
  std::vector<std::string> out;
  Taker take(out, memo);
  html::Tokenizer tz(doc);
  // Text is never decoded, and attribute values only of the tags that can
  // give a reference. Plain tags (most of a page) are read in place, the
  // tokenizer's way; the tokenizer reads the rest.
  tz.set_skim(true);
  html::Token t;
  html::PlainTag plain;
  int picture = 0, in_video = 0, in_audio = 0;
  auto depth = [](int& d, bool open) { d = open ? d + 1 : (d > 0 ? d - 1 : 0); };
  // The references of a start tag whose values are decoded.
  auto element = [&](Tag tag, const html::Token& tk) {
    // A later duplicate attribute wins.
    auto get = [&](std::string_view name) -> const std::string* {
      for (auto a = tk.attrs.rbegin(); a != tk.attrs.rend(); ++a) {
        if (a->name == name) return &a->value;
      }
      return nullptr;
    };
    if (const std::string* co = get("crossorigin"); co && base::EqualFold(*co, "use-credentials")) return;
    auto src = [&](std::string_view name) {
      if (const std::string* v = get(name)) take.Take(*v);
    };
    auto srcset = [&] {
      if (const std::string* v = get("srcset")) take.TakeSrcset(*v);
    };
    switch (tag) {
      case Tag::kImg:
        if (images) {
          src("src");
          srcset();
        }
        break;
      case Tag::kLink: {
        const std::string* rel = get("rel");
        const std::string* as = get("as");
        std::string_view r = rel ? std::string_view(*rel) : "";
        if (LinkWarmed(r) && PreloadWarmed(r, as ? std::string_view(*as) : "", images, video, audio)) src("href");
        break;
      }
      case Tag::kScript: src("src"); break;
      case Tag::kAudio:
        if (audio) src("src");
        break;
      case Tag::kVideo:
        if (images) src("poster");
        if (video) src("src");
        break;
      case Tag::kSource:
        if (picture > 0 && images) {
          src("src");
          srcset();
        }
        if ((in_video > 0 && video) || (in_audio > 0 && audio)) src("src");
        break;
      default: break;
    }
  };
  // A start or end tag; decoded() gives its token with the values decoded.
  auto tag = [&](std::string_view name, bool start, bool self_closing, bool attrs, auto decoded) {
    const Tag kind = TagOf(name);
    if (kind == Tag::kOther) return;
    if (!start || !self_closing) {
      if (kind == Tag::kPicture) depth(picture, start);
      if (kind == Tag::kVideo) depth(in_video, start);
      if (kind == Tag::kAudio) depth(in_audio, start);
    }
    if (start && attrs && kind != Tag::kPicture) element(kind, decoded());
  };
  size_t pos = 0;
  bool in_data = true;
  for (;;) {
    if (in_data) {
      if (html::plain_read::ReadPlainTagAfterText(doc, &pos, &plain)) {
        tag(doc.substr(plain.name.begin, plain.name.size()), !plain.end_tag, plain.self_closing,
            plain.attr_count != 0, [&]() -> const html::Token& {
              html::PlainTagToken(plain, doc, &t);
              tz.DecodeSkimmedValues(&t);
              return t;
            });
        pos = plain.span.end;
        continue;
      }
      if (pos >= doc.size()) break;
      tz.SkipTo(pos);
    }
    if (!tz.Next(&t)) break;
    if (t.type == html::TokenType::kStartTag || t.type == html::TokenType::kEndTag) {
      tag(t.name, t.type == html::TokenType::kStartTag, t.self_closing, !t.attrs.empty(),
          [&]() -> const html::Token& {
            tz.DecodeSkimmedValues(&t);
            return t;
          });
    }
    pos = tz.offset();
    in_data = tz.in_data();
  }
  return out;
}

}  // namespace fernwick::mirror
