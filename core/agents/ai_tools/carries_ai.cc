#include "core/agents/ai_tools/carries_ai.h"

#include <fstream>
#include <vector>

#include "lib/base/needles.h"
#include "lib/base/pass_times.h"
#include "lib/base/strings.h"
#include "lib/html/entities.h"
#include "lib/html/parse.h"
#include "lib/http/url.h"

namespace fernwick::aitools {

namespace {

base::PassTime carries_pass("ai.carries");

bool CarryingType(std::string_view value) {
  std::string t = base::ToLower(base::TrimSpace(value));
  return t == "text/x-wisp-instructions" || t == "text/x-wisp-program" || t == "text/x-wisp-app";
}

bool ScriptCarries(const html::Node* n) {
  for (const auto& a : n->attributes()) {
    if ((a.key == "src" || a.key == "href") && ScriptURLHasAIPlugin(base::TrimSpace(a.value))) return true;
    if (a.key == "type" && CarryingType(a.value)) return true;
  }
  return false;
}

bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether one attribute, as written, could make a script carry the plug-in:
// its value decoded as the parser decodes it. A value the parser would
// change further (a carriage return or a NUL in it) counts as carrying, and
// so does any name that ends as one of the names looked at (the namespaced
// "xlink:href" of a script in SVG).
bool AttributeMayCarry(std::string_view name, std::string_view raw) {
  const bool url = name.ends_with("src") || name.ends_with("href"), type = name.ends_with("type");
  if (!url && !type) return false;
  if (raw.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) return true;
  std::string decoded;
  std::string_view value = raw;
  if (raw.find('&') != std::string_view::npos) {
    for (size_t i = 0; i < raw.size();) {
      const size_t amp = raw.find('&', i);
      decoded.append(raw.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
      if (amp == std::string_view::npos) break;
      const size_t took = html::DecodeCharRef(raw.substr(amp), true, &decoded);
      if (took == 0) decoded.push_back('&');
      i = amp + (took == 0 ? 1 : took);
    }
    value = decoded;
  }
  return (url && ScriptURLHasAIPlugin(base::TrimSpace(value))) || (type && CarryingType(value));
}

// One pass over the bytes as written, telling whether any "<script" start
// tag among them has an attribute that could carry the plug-in. It sees
// every script start tag the parser would see and more (one in a comment,
// in another element's text or in an attribute value), so a page it clears
// carries nothing, and most pages never need a tree.
bool MayCarry(std::string_view page) {
  constexpr std::string_view kOpen = "<script";
  // A page has a "<" every few dozen bytes: "<script" is looked for
  // block-wise in any case, not by a look at each "<".
  static const base::NeedleSet script_open({{kOpen, true}});
  for (size_t at = script_open.FindFirst(page); at != std::string_view::npos;
       at = script_open.FindFirst(page, at + 1)) {
    size_t i = at + kOpen.size();
    if (i < page.size() && !IsTagSpace(page[i]) && page[i] != '/' && page[i] != '>') continue;
    // The attributes as the tokenizer reads them, up to the tag's ">".
    while (i < page.size() && page[i] != '>') {
      if (IsTagSpace(page[i]) || page[i] == '/') {
        ++i;
        continue;
      }
      const size_t name_at = i++;  // (a name may start with "=")
      while (i < page.size() && !IsTagSpace(page[i]) && page[i] != '/' && page[i] != '>' && page[i] != '=') ++i;
      const std::string name = base::ToLower(page.substr(name_at, i - name_at));
      while (i < page.size() && IsTagSpace(page[i])) ++i;
      if (i >= page.size() || page[i] != '=') continue;
      ++i;
      while (i < page.size() && IsTagSpace(page[i])) ++i;
      std::string_view value;
      if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
        const size_t close = page.find(page[i], i + 1);
        const size_t end = close == std::string_view::npos ? page.size() : close;
        value = page.substr(i + 1, end - i - 1);
        i = end == page.size() ? end : end + 1;
      } else {
        const size_t start = i;
        while (i < page.size() && !IsTagSpace(page[i]) && page[i] != '>') ++i;
        value = page.substr(start, i - start);
      }
      if (AttributeMayCarry(name, value)) return true;
    }
  }
  return false;
}

}  // namespace

bool ScriptURLHasAIPlugin(std::string_view url) {
  auto u = http::Parse(url);
  if (!u) return false;
  auto q = http::ParseQueryLoose(u->raw_query);
  for (const auto& v : q.All("plugins"))
    for (const auto& item : base::Split(v, ","))
      if (std::string t = base::TrimSpace(item); t == "ai" || t == "programs") return true;
  return false;
}

bool HTMLCarriesAI(std::string_view page) {
  base::TimedPass timed(carries_pass);
  page = page.substr(0, std::min(page.size(), kCarriesAIWindow));
  if (!MayCarry(page)) return false;
  auto doc = html::Parse(page);
  if (!doc) return false;
  // Depth-first in document order, without entering noscript.
  std::vector<const html::Node*> stack{(*doc)->root()};
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element()) {
      if (n->IsHtml("noscript")) continue;
      if (base::ToLower(n->tag()) == "script" && ScriptCarries(n)) return true;
    }
    std::vector<const html::Node*> kids;
    for (const html::Node* c = n->first_child(); c; c = c->next_sibling()) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

bool DocumentCarriesAI(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string buf(kCarriesAIWindow, '\0');
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  if (in.bad() || in.gcount() <= 0) return false;
  buf.resize(static_cast<size_t>(in.gcount()));
  return HTMLCarriesAI(buf);
}

}  // namespace fernwick::aitools
