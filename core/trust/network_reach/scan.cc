#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <set>

#include "core/trust/code_identity/code_list.h"
#include "core/trust/code_identity/elements.h"
#include "core/trust/network_reach/netlimit.h"
#include "lib/base/strings.h"
#include "lib/html/lean.h"
#include "lib/http/url.h"

namespace fernwick::netlimit {

namespace {

constexpr int kMaxDepth = 4;

const re2::RE2& Re(int which) {
  static const re2::RE2 absolute(R"re((?i)\b(?:https?|wss?)://[^\s"'`\\<>(),;{}]+)re");
  static const re2::RE2 relative(R"re((?i)(?:^|["'\s(=,])//(?:[a-z0-9-]+\.)+[a-z0-9-]+(?::[0-9]+)?)re");
  static const re2::RE2 templated(
      R"re((?i)\b(https?|wss?)://(?:\$?\{[a-z0-9_]+\}\.)+((?:[a-z0-9-]+\.)+[a-z0-9-]+)(?::([0-9]+))?)re");
  static const re2::RE2 style_url(R"re((?i)url\(\s*["']?([^"')\s]+))re");
  static const re2::RE2 style_import(R"re((?i)@import\s+["']([^"']+))re");
  static const re2::RE2 refresh(R"re((?i)url\s*=\s*["']?([^"'\s;]+))re");
  const re2::RE2* all[] = {&absolute, &relative, &templated, &style_url, &style_import, &refresh};
  return *all[which];
}
enum { kAbsolute, kRelative, kTemplated, kStyleUrl, kStyleImport, kRefresh };

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

bool Ignored(std::string_view origin) {
  static constexpr std::string_view kIgnored[] = {"http://www.w3.org", "https://www.w3.org", "http://schema.org",
                                                  "https://schema.org"};
  return std::find(std::begin(kIgnored), std::end(kIgnored), origin) != std::end(kIgnored);
}

constexpr std::string_view kUrlAttrs[] = {"src",  "href",       "action",   "formaction", "poster",
                                          "data", "background", "srcset",   "imagesrcset", "ping",
                                          "manifest", "codebase", "cite",   "longdesc",   "xlink:href"};

class Scanner {
 public:
  explicit Scanner(std::set<std::string>& found) : found_(found) {}

  void AddOrigin(std::string_view text) {
    if (auto origin = OriginOf(text)) found_.insert(std::move(*origin));
  }

  // AddOrigin of an address a pattern found, parsing each distinct
  // "scheme://authority" once: when the address is plain printable ASCII and
  // what follows its authority holds no escape, only the authority decides
  // its origin (and whether it parses at all).
  void AddAddress(std::string_view text) {
    size_t sep = text.find("://");
    bool plain = sep != std::string_view::npos;
    size_t end = plain ? text.find_first_of("/?#", sep + 3) : 0;
    if (end == std::string_view::npos) end = text.size();
    for (size_t i = 0; plain && i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      plain = c > 0x20 && c < 0x7f && (c != '%' || i < end);
    }
    if (!plain) return AddOrigin(text);
    std::string_view key = text.substr(0, end);
    auto at = by_authority_.find(key);
    if (at == by_authority_.end()) at = by_authority_.emplace(std::string(key), OriginOf(key)).first;
    if (at->second && (last_ == nullptr || *last_ != *at->second)) {
      found_.insert(*at->second);
      last_ = &*at->second;
    }
  }

  static std::optional<std::string> OriginOf(std::string_view text) {
    auto u = http::Parse(base::TrimSpace(text));
    if (!u || u->host.empty()) return std::nullopt;
    std::string scheme = base::ToLower(u->scheme);
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return std::nullopt;
    std::string host = base::ToLower(u->Hostname());
    if (host.find('.') == std::string::npos || LocalHost(host) || host.starts_with('.') || host.ends_with('.')) {
      return std::nullopt;
    }
    std::string origin = scheme + "://" + host;
    if (!u->Port().empty()) origin += ":" + u->Port();
    if (Ignored(origin) || !ValidOrigin(origin)) return std::nullopt;
    return origin;
  }

  void PatternOrigin(std::string scheme, std::string host, std::string_view port) {
    scheme = base::ToLower(scheme);
    host = base::ToLower(host);
    if (LocalHost(host)) return;
    std::string pattern = scheme + "://*." + host;
    if (!port.empty()) pattern += ":" + std::string(port);
    if (Ignored(scheme + "://" + host) || !ValidOrigin(pattern)) return;
    found_.insert(std::move(pattern));
  }

  // What an attribute's name makes the scan do with its value, remembered
  // per name: pages repeat few names.
  enum : uint8_t { kStyle = 1, kSrcdoc = 2, kUrl = 4, kCode = 8, kQuarlCode = 16, kData = 32 };
  uint8_t KindOf(std::string_view name, const codeset::CodeList& codes) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    KindMemo& slot = kinds_[h % kinds_.size()];
    if (slot.set && slot.name == name) return slot.kind;
    uint8_t kind = (name == "style" ? kStyle : 0) | (name == "srcdoc" ? kSrcdoc : 0) |
                   (std::find(std::begin(kUrlAttrs), std::end(kUrlAttrs), name) != std::end(kUrlAttrs) ? kUrl : 0) |
                   (codes.CodeAttr(name, false) ? kCode : 0) | (codes.IsQuarlAttr(name) ? kQuarlCode : 0) |
                   (name.starts_with("data-") ? kData : 0);
    slot.name.assign(name);
    slot.kind = kind;
    slot.set = true;
    return kind;
  }

  // Every address form holds "//": text without it names no origin.
  static bool MayName(std::string_view text) { return text.find("//") != std::string_view::npos; }
  // A scheme-relative address: "//" at the start or after a quote, white
  // space, "(", "=" or ",".
  static bool MayBeRelative(std::string_view text) {
    for (size_t at = text.find("//"); at != std::string_view::npos; at = text.find("//", at + 1)) {
      if (at == 0) return true;
      char c = text[at - 1];
      if (c == '"' || c == '\'' || c == '(' || c == '=' || c == ',' || c == ' ' || c == '\t' || c == '\n' ||
          c == '\r' || c == '\f' || c == '\v') {
        return true;
      }
    }
    return false;
  }

  void Addresses(std::string_view text) {
    if (!MayName(text)) return;
    // Each pattern runs only where its fixed pieces stand in the text.
    if (text.find("://") != std::string_view::npos) {
      ForEachMatch(text, Re(kAbsolute), [&](std::string_view whole, const std::string*) { AddAddress(whole); });
    }
    if (MayBeRelative(text)) {
      ForEachMatch(text, Re(kRelative), [&](std::string_view whole, const std::string*) {
        size_t b = whole.find_first_not_of("\"'(=, \t\r\n\f");
        scratch_.assign("http:");
        scratch_ += whole.substr(b == std::string_view::npos ? whole.size() : b);
        AddAddress(scratch_);
      });
    }
    if (text.find("://") != std::string_view::npos && text.find('{') != std::string_view::npos) {
      ForEachMatch(text, Re(kTemplated),
                   [&](std::string_view, const std::string* g) { PatternOrigin(g[0], g[1], g[2]); });
    }
  }

  void Style(std::string_view text) {
    if (!MayName(text)) return;
    std::string s = StripBlockComments(text);
    Addresses(s);
    for (int which : {kStyleUrl, kStyleImport}) {
      ForEachMatch(s, Re(which), [&](std::string_view, const std::string* g) { Addresses(" " + g[0]); });
    }
  }

  void Script(std::string_view text) {
    if (MayName(text)) Addresses(StripJSComments(text));
  }

  void Page(std::string_view page, int depth) {
    auto doc = html::ParseLean(page);
    if (!doc) return;
    const codeset::CodeList& codes = codeset::Codes();
    std::string tag_buf, name_buf, text_buf;
    // Only elements are read: text outside scripts and styles names nothing.
    codeset::WalkElements((*doc)->root(), false, [&](const html::Node* n, bool& quarl) {
      if (n->is_element()) {
        std::string_view tag = codeset::NameOf(n, tag_buf);
        for (const html::Attribute& a : n->attributes()) {
          if (a.ns == html::AttrNamespace::kNone && base::EqualFold(a.key, codes.quarl_root)) quarl = true;
        }
        if (tag == "script" || tag == "style") {
          std::string_view text = DirectText(n, text_buf);
          if (tag == "style") {
            Style(text);
          } else {
            std::string type = base::ToLower(base::TrimSpace(Attr(n, "type")));
            if (type != "application/json" && type != "application/ld+json") Script(text);
          }
        }
        if (tag == "meta" && base::EqualFold(base::TrimSpace(Attr(n, "http-equiv")), "refresh") &&
            HasAttr(n, "content")) {
          std::string content(Attr(n, "content"));
          std::string g;
          if (re2::RE2::PartialMatch(content, Re(kRefresh), &g)) Addresses(" " + g);
        }
        for (const html::Attribute& a : n->attributes()) {
          uint8_t kind = KindOf(codeset::NameOf(a, name_buf), codes);
          if (kind == 0) continue;
          if ((kind & kStyle) != 0) {
            Style(a.value);
          } else if ((kind & kSrcdoc) != 0) {
            if (depth < kMaxDepth) Page(a.value, depth + 1);
          } else if ((kind & kUrl) != 0) {
            Addresses(a.value);
          } else if ((kind & kCode) != 0 || (quarl && (kind & kQuarlCode) != 0)) {
            Script(a.value);
          } else if ((kind & kData) != 0) {
            Addresses(a.value);
          }
        }
      }
      return true;
    });
  }

 private:
  // The joined texts of the element's own text children; a view of the one
  // text child when there is only one.
  static std::string_view DirectText(const html::Node* el, std::string& buf) {
    const html::Node* only = nullptr;
    int texts = 0;
    for (const html::Node* c = el->first_child(); c != nullptr; c = c->next_sibling()) {
      if (c->type() == html::NodeType::kText && ++texts == 1) only = c;
    }
    if (texts == 0) return {};
    if (texts == 1) return only->data();
    buf.clear();
    for (const html::Node* c = el->first_child(); c != nullptr; c = c->next_sibling()) {
      if (c->type() == html::NodeType::kText) buf += c->data();
    }
    return buf;
  }

  // The value of the first attribute without a namespace named name (any case).
  static std::string_view Attr(const html::Node* el, std::string_view name) {
    for (const html::Attribute& a : el->attributes()) {
      if (a.ns == html::AttrNamespace::kNone && base::EqualFold(a.key, name)) return a.value;
    }
    return {};
  }
  static bool HasAttr(const html::Node* el, std::string_view name) {
    for (const html::Attribute& a : el->attributes()) {
      if (a.ns == html::AttrNamespace::kNone && base::EqualFold(a.key, name)) return true;
    }
    return false;
  }

  // Calls visit(whole match, groups) for each non-overlapping match, left to right.
  template <typename Visit>
  static void ForEachMatch(std::string_view text, const re2::RE2& re, Visit&& visit) {
    int groups = std::min(re.NumberOfCapturingGroups(), 3);
    re2::StringPiece m[4];
    std::string g[3];
    size_t pos = 0;
    while (pos <= text.size() &&
           re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), re2::RE2::UNANCHORED, m,
                    groups + 1)) {
      for (int i = 0; i < groups; ++i) {
        if (m[i + 1].data() != nullptr) g[i].assign(m[i + 1].data(), m[i + 1].size());
        else g[i].clear();
      }
      visit(std::string_view(m[0].data(), m[0].size()), static_cast<const std::string*>(g));
      size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
      pos = end > pos ? end : pos + 1;
    }
  }

  struct KindMemo {
    std::string name;
    uint8_t kind = 0;
    bool set = false;
  };

  std::set<std::string>& found_;
  std::array<KindMemo, 257> kinds_{};
  // Origins by "scheme://authority" (none when it names no origin).
  std::unordered_map<std::string, std::optional<std::string>, StringHash, std::equal_to<>> by_authority_;
  const std::string* last_ = nullptr;  // the origin found last
  std::string scratch_;
};

bool CommentMayStart(std::string_view out) {
  if (out.empty()) return true;
  char c = out.back();
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '{' || c == '}' || c == ',' || c == ')';
}

}  // namespace

std::string StripJSComments(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '\'' || c == '"' || c == '`') {
      out += c;
      ++i;
      while (i < t.size()) {
        char d = t[i];
        if (d == '\\' && i + 1 < t.size()) {
          out += d;
          out += t[i + 1];
          i += 2;
          continue;
        }
        out += d;
        ++i;
        if (d == c || (d == '\n' && c != '`')) break;
      }
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/' && (i == 0 || CommentMayStart(t.substr(0, i)))) {
      size_t e = t.find('\n', i + 2);
      if (e == std::string_view::npos) return out;
      out += ' ';
      i = e;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      size_t e = t.find("*/", i + 2);
      if (e == std::string_view::npos) return out;
      out += ' ';
      i = e + 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string StripBlockComments(std::string_view t) {
  std::string out;
  size_t i = 0;
  while (true) {
    size_t b = t.find("/*", i);
    if (b == std::string_view::npos) {
      out += t.substr(i);
      return out;
    }
    out += t.substr(i, b - i);
    size_t e = t.find("*/", b + 2);
    if (e == std::string_view::npos) return out;
    out += ' ';
    i = e + 2;
  }
}

std::vector<std::string> Scan(std::string_view page) {
  std::set<std::string> found;
  Scanner(found).Page(page, 0);
  return {found.begin(), found.end()};
}

std::vector<std::string> Reach(std::string_view page) { return Companions(Scan(page)); }

}  // namespace fernwick::netlimit
