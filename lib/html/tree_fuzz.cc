// Fuzz target: parsing any input gives a tree whose rendering is a fixed
// point (render, parse and render again gives the same bytes), and clones
// render like their originals.
//
// Two kinds of tree that the parser can build have no markup that gives them
// back, and for those the rendering must only settle after one more round: a
// quirks-mode page can put a table inside a p and foster block content into
// that p, and a script left open at the end of the input in its "<!--
// <script>" state keeps its text going past any "</script>". A third comes
// from the parser library: it puts the p that a stray "</p>" makes inside
// SVG or MathML content, where markup cannot put an HTML p. A fourth comes
// from the way the scripting-on reading of noscript is got: the prepass that
// finds noscript tags follows SVG and MathML only approximately, so where it
// and the parser disagree a noscript may hold elements (the scripting-off
// reading), which rendering turns into text.
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/html/parse.h"
#include "lib/html/render.h"
#include "lib/html/tokenizer.h"

namespace {

// Every node under root, template contents included.
std::vector<const html::Node*> AllNodes(const html::Node* root) {
  std::vector<const html::Node*> out, stack{root};
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (const html::Node* c = n->last_child(); c; c = c->prev_sibling()) stack.push_back(c);
    if (n->is_element() && n->template_content()) stack.push_back(n->template_content());
  }
  return out;
}

// True when every script's text, followed by "</script>", ends there.
bool ScriptsClose(const html::Node* root) {
  for (const html::Node* n : AllNodes(root)) {
    if (!n->IsHtml("script")) continue;
    std::string text = n->TextContent();
    std::string closed = text + "</script>";
    html::Tokenizer tz = html::Tokenizer::Fragment(closed, "script");
    html::Token t;
    if (!tz.Next(&t)) return false;
    if (t.type == html::TokenType::kText && (t.span.end != text.size() || !tz.Next(&t))) return false;
    if (t.type != html::TokenType::kEndTag) return false;
  }
  return true;
}

// True when every HTML noscript outside foreign content holds text only.
bool NoscriptsHoldText(const html::Node* root) {
  for (const html::Node* n : AllNodes(root)) {
    if (!n->IsHtml("noscript")) continue;
    for (const html::Node* c = n->first_child(); c; c = c->next_sibling()) {
      if (c->type() != html::NodeType::kText) return false;
    }
  }
  return true;
}

// True when no HTML element sits directly in a foreign element that does not
// take HTML content.
bool HtmlOnlyWhereAllowed(const html::Node* root) {
  for (const html::Node* n : AllNodes(root)) {
    const html::Node* p = n->parent_element();
    if (!n->is_element() || n->ns() != html::Namespace::kHtml || !p || p->ns() == html::Namespace::kHtml) continue;
    const std::string& t = p->tag();
    const std::string* enc = p->GetAttribute("encoding");
    std::string e = enc ? *enc : "";
    for (char& c : e) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    bool takes_html = t == "foreignObject" || t == "desc" || t == "title" || t == "mi" || t == "mo" || t == "mn" ||
                      t == "ms" || t == "mtext" ||
                      (t == "annotation-xml" && (e == "text/html" || e == "application/xhtml+xml"));
    if (!takes_html) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto doc = html::Parse(in);
  if (!doc) return 0;
  std::string once = html::Render((*doc)->root());
  auto again = html::Parse(once);
  if (!again) abort();
  std::string twice = html::Render((*again)->root());
  bool expressible = (*doc)->quirks_mode() != html::QuirksMode::kQuirks && ScriptsClose((*doc)->root()) &&
                     HtmlOnlyWhereAllowed((*doc)->root()) && NoscriptsHoldText((*doc)->root());
  if (expressible && twice != once) abort();
  auto third = html::Parse(twice);
  if (!third || html::Render((*third)->root()) != twice) abort();
  html::Node* copy = (*doc)->root()->Clone(true);
  if (html::Render(copy) != once) abort();
  return 0;
}
