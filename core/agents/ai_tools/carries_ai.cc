#include "core/agents/ai_tools/carries_ai.h"

#include <fstream>
#include <vector>

#include "lib/base/strings.h"
#include "lib/html/parse.h"
#include "lib/http/url.h"

namespace fernwick::aitools {

namespace {

bool ScriptCarries(const html::Node* n) {
  for (const auto& a : n->attributes()) {
    if ((a.key == "src" || a.key == "href") && ScriptURLHasAIPlugin(base::TrimSpace(a.value))) return true;
    if (a.key == "type") {
      std::string t = base::ToLower(base::TrimSpace(a.value));
      if (t == "text/x-wisp-instructions" || t == "text/x-wisp-program" || t == "text/x-wisp-app") return true;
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
  auto doc = html::Parse(page.substr(0, std::min(page.size(), kCarriesAIWindow)));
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
