#include "core/program/offline_copies/static_refs.h"

#include <map>
#include <unordered_set>

#include "core/carried/page_runtime/runtime_url.h"
#include "core/system/offline_store/names.h"
#include "lib/base/strings.h"
#include "lib/html/tokenizer.h"
#include "lib/http/url.h"

namespace fernwick::mirror {

namespace {

bool SrcsetSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

class Taker {
 public:
  explicit Taker(std::vector<std::string>& out) : out_(out) {}

  void Take(std::string_view raw) {
    std::string v = base::TrimSpace(raw);
    if (base::HasPrefix(v, "//")) v = "https:" + v;
    auto u = http::Parse(v);
    if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty()) return;
    const std::string host = base::ToLower(u->Hostname());
    const std::string_view runtime = wispruntime::kHostedHost;
    if (host == runtime || (host.size() > runtime.size() && base::HasSuffix(host, runtime) &&
                            host[host.size() - runtime.size() - 1] == '.')) {
      return;
    }
    auto norm = NormalizeURL(v);
    if (!norm || !seen_.insert(*norm).second) return;
    out_.push_back(std::move(*norm));
  }
  void TakeSrcset(std::string_view value) {
    for (const std::string& c : SrcsetURLs(value)) Take(c);
  }

 private:
  std::vector<std::string>& out_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

bool Warmable(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = base::ToLower(name.substr(dot));
  return ext == ".htm" || ext == ".html" || ext == ".fernwick";
}

bool LinkWarmed(std::string_view rel) {
  for (const std::string& w : base::Fields(base::ToLower(rel))) {
    if (w == "icon" || w == "preload" || w == "stylesheet" || w == "modulepreload" || w == "apple-touch-icon") {
      return true;
    }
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

std::vector<std::string> StaticReferences(std::string_view doc, bool images, bool video, bool audio) {
  std::vector<std::string> out;
  Taker take(out);
  html::Tokenizer tz(doc);
  // Text is never decoded, and attribute values only of the tags that can
  // give a reference.
  tz.set_skim(true);
  html::Token t;
  int picture = 0, in_video = 0, in_audio = 0;
  std::map<std::string, std::string, std::less<>> attrs;
  auto depth = [](int& d, bool open) { d = open ? d + 1 : (d > 0 ? d - 1 : 0); };
  while (tz.Next(&t)) {
    if (t.type != html::TokenType::kStartTag && t.type != html::TokenType::kEndTag) continue;
    const bool start = t.type == html::TokenType::kStartTag;
    if (!start || !t.self_closing) {
      if (t.name == "picture") depth(picture, start);
      if (t.name == "video") depth(in_video, start);
      if (t.name == "audio") depth(in_audio, start);
    }
    if (!start || t.attrs.empty()) continue;
    const std::string_view n = t.name;
    if (n != "img" && n != "link" && n != "script" && n != "audio" && n != "video" && n != "source") continue;
    tz.DecodeSkimmedValues(&t);
    attrs.clear();
    for (const html::TokenAttribute& a : t.attrs) attrs[a.name] = a.value;
    auto get = [&](std::string_view name) -> const std::string* {
      auto it = attrs.find(name);
      return it == attrs.end() ? nullptr : &it->second;
    };
    if (const std::string* co = get("crossorigin"); co && base::EqualFold(*co, "use-credentials")) continue;
    auto src = [&](std::string_view name) {
      if (const std::string* v = get(name)) take.Take(*v);
    };
    auto srcset = [&] {
      if (const std::string* v = get("srcset")) take.TakeSrcset(*v);
    };
    if (t.name == "img") {
      if (images) {
        src("src");
        srcset();
      }
    } else if (t.name == "link") {
      const std::string* rel = get("rel");
      const std::string* as = get("as");
      std::string_view r = rel ? std::string_view(*rel) : "";
      if (LinkWarmed(r) && PreloadWarmed(r, as ? std::string_view(*as) : "", images, video, audio)) src("href");
    } else if (t.name == "script") {
      src("src");
    } else if (t.name == "audio") {
      if (audio) src("src");
    } else if (t.name == "video") {
      if (images) src("poster");
      if (video) src("src");
    } else if (t.name == "source") {
      if (picture > 0 && images) {
        src("src");
        srcset();
      }
      if ((in_video > 0 && video) || (in_audio > 0 && audio)) src("src");
    }
  }
  return out;
}

}  // namespace fernwick::mirror
