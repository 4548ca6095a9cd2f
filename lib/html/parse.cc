// The tree comes from gumbo, which parses as a browser with scripting turned
// off. Two repairs give the scripting-on tree: before parsing, each `noscript`
// start tag in HTML content (and its end tag) is renamed `noframes`, an element
// whose content the parser reads as raw text in every place where a
// scripting-on `noscript` is raw text; after parsing, those elements get their
// name back. The words have the same length, so every source offset holds.
#include "lib/html/parse.h"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "lib/base/pass_times.h"
#include "lib/html/lean.h"
#include "lib/html/simple_tree.h"
#include "lib/html/tokenizer.h"

namespace html {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The allocator gumbo runs on. Small blocks come from slabs (64 KiB growing
// to 1 MiB) and go back
// to a free list of their size class when gumbo frees them; large blocks are
// malloc'ed and kept on a list. Everything still held when the parse is done
// is released at once, which spares gumbo's recursive tree destruction (deep
// documents would overflow the stack).
class Arena {
 public:
  ~Arena() {
    for (void* b : slabs_) free(b);
    while (large_) {
      Large* next = large_->next;
      free(large_);
      large_ = next;
    }
  }
  static void* Allocate(void* self, size_t size) { return static_cast<Arena*>(self)->Take(size); }
  static void Deallocate(void* self, void* p) { static_cast<Arena*>(self)->Give(p); }

 private:
  static constexpr size_t kFirstSlab = 64 << 10;  // slabs double up to kMaxSlab
  static constexpr size_t kMaxSlab = 1 << 20;
  static constexpr size_t kGrain = 16;
  static constexpr size_t kClasses = 64;  // small blocks up to 1 KiB
  // Every block starts with a 16-byte header holding its size class (small)
  // or the list links (large).
  struct Header {
    size_t size_class;  // kClasses for a large block
    size_t pad;
  };
  struct Large {
    Large* prev;
    Large* next;
    Header header;
  };
  struct FreeBlock {
    FreeBlock* next;
  };

  void* Take(size_t size) {
    size_t cls = (size + kGrain - 1) / kGrain;
    if (cls >= kClasses) {
      auto* l = static_cast<Large*>(malloc(sizeof(Large) + size));
      if (!l) abort();
      l->prev = nullptr;
      l->next = large_;
      if (large_) large_->prev = l;
      large_ = l;
      l->header.size_class = kClasses;
      return &l->header + 1;
    }
    if (FreeBlock* f = free_[cls]) {
      free_[cls] = f->next;
      return f;
    }
    size_t need = sizeof(Header) + cls * kGrain;
    if (left_ < need) {
      cur_ = static_cast<char*>(malloc(slab_));
      if (!cur_) abort();
      slabs_.push_back(cur_);
      left_ = slab_;
      slab_ = std::min(slab_ * 2, kMaxSlab);
    }
    auto* h = reinterpret_cast<Header*>(cur_);
    h->size_class = cls;
    cur_ += need;
    left_ -= need;
    return h + 1;
  }

  void Give(void* p) {
    if (!p) return;
    Header* h = static_cast<Header*>(p) - 1;
    if (h->size_class == kClasses) {
      Large* l = reinterpret_cast<Large*>(reinterpret_cast<char*>(h) - offsetof(Large, header));
      if (l->prev) l->prev->next = l->next; else large_ = l->next;
      if (l->next) l->next->prev = l->prev;
      free(l);
      return;
    }
    auto* f = static_cast<FreeBlock*>(p);
    f->next = free_[h->size_class];
    free_[h->size_class] = f;
  }

  std::vector<void*> slabs_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t slab_ = kFirstSlab;
  FreeBlock* free_[kClasses] = {};
  Large* large_ = nullptr;
};

// needle is lower case.
bool ContainsIgnoreCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  char first = needle[0];
  for (size_t i = 0, last = hay.size() - needle.size(); i <= last; i++) {
    if ((hay[i] | 0x20) == first && strncasecmp(hay.data() + i, needle.data(), needle.size()) == 0) return true;
  }
  return false;
}

bool IsBreakout(std::string_view tag) {
  static const std::unordered_set<std::string_view> kTags = {
      "b",  "big", "blockquote", "body", "br",   "center", "code",  "dd",     "div",    "dl",  "dt",
      "em", "embed", "h1",       "h2",   "h3",   "h4",     "h5",    "h6",     "head",   "hr",  "i",
      "img", "li",  "listing",   "menu", "meta", "nobr",   "ol",    "p",      "pre",    "ruby", "s",
      "small", "span", "strong", "strike", "sub", "sup",   "table", "tt",     "u",      "ul",  "var"};
  return kTags.contains(tag);
}

// Where noscript start tags were renamed (offset in the caller's input), with
// the repairs their content needs: for each "#/noframes" in the content as
// gumbo reads it, whether its "#" stands for a "<" (see RenameNoscript).
using RenamedNoscripts = std::unordered_map<size_t, std::vector<bool>>;

// Case-insensitive positions of needle (lower case) in hay.
std::vector<size_t> FindAllIgnoreCase(std::string_view hay, std::string_view needle) {
  std::vector<size_t> out;
  for (size_t i = 0; i + needle.size() <= hay.size(); i++) {
    if ((hay[i] | 0x20) == (needle[0] | 0x20) && strncasecmp(hay.data() + i, needle.data(), needle.size()) == 0) {
      out.push_back(i);
    }
  }
  return out;
}

// Renames noscript start and end tags in HTML content to noframes (see the
// file comment). A "</noframes" inside the content would end it early, so
// its "<" becomes "#" (same length) and is put back after parsing.
void RenameNoscript(std::string* text, size_t base, RenamedNoscripts* renamed) {
  Tokenizer tz(*text);
  Token t;
  // Open svg and math roots and the elements inside them that take HTML
  // again (foreignObject, desc, title; mi, mo, mn, ms, mtext, annotation-xml).
  struct Open {
    std::string name;
    bool html;  // an HTML island inside foreign content
  };
  std::vector<Open> open;
  auto foreign = [&] { return !open.empty() && !open.back().html; };
  bool frameset = false;
  bool in_noscript = false;
  size_t pending = std::string::npos;  // a noscript start tag whose content comes next
  std::vector<bool> repairs;
  auto rename_pending = [&] {
    memcpy(text->data() + pending + 1, "noframes", 8);
    (*renamed)[base + pending] = std::move(repairs);
    repairs.clear();
    in_noscript = true;
    pending = std::string::npos;
  };
  while (tz.Next(&t)) {
    if (pending != std::string::npos) {
      if (t.type == TokenType::kText) {
        char* content = text->data() + t.span.begin;
        std::string_view view(content, t.span.size());
        if (ContainsIgnoreCase(view, "</noframes")) {
          std::vector<size_t> real = FindAllIgnoreCase(view, "</noframes");
          for (size_t at : real) content[at] = '#';
          std::vector<size_t> all = FindAllIgnoreCase(view, "#/noframes");
          size_t k = 0;
          for (size_t at : all) {
            bool ours = k < real.size() && real[k] == at;
            if (ours) k++;
            repairs.push_back(ours);
          }
        }
        rename_pending();
        continue;
      }
      rename_pending();
    }
    if (t.type == TokenType::kStartTag) {
      if (foreign()) {
        if (IsBreakout(t.name) || (t.name == "font" && (t.Attr("color") || t.Attr("face") || t.Attr("size")))) {
          while (foreign()) open.pop_back();
        } else if (!t.self_closing) {
          bool in_svg = false;
          for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (it->name == "svg" || it->name == "math") {
              in_svg = it->name == "svg";
              break;
            }
          }
          bool island = in_svg ? (t.name == "foreignobject" || t.name == "desc" || t.name == "title")
                               : (t.name == "mi" || t.name == "mo" || t.name == "mn" || t.name == "ms" ||
                                  t.name == "mtext" || t.name == "annotation-xml");
          if (island || t.name == "svg" || t.name == "math") open.push_back({t.name, island});
        }
      } else if ((t.name == "svg" || t.name == "math") && !t.self_closing) {
        open.push_back({t.name, false});
      } else if (t.name == "frameset") {
        frameset = true;  // noscript is ignored there either way
      } else if (t.name == "noscript" && !frameset) {
        pending = t.span.begin;
      }
      tz.set_foreign(foreign());
    } else if (t.type == TokenType::kEndTag) {
      auto it = std::find_if(open.rbegin(), open.rend(), [&](const Open& o) { return o.name == t.name; });
      if (it != open.rend()) {
        open.erase(std::prev(it.base()), open.end());
        tz.set_foreign(foreign());
      } else if (in_noscript && t.name == "noscript") {
        memcpy(text->data() + t.span.begin + 2, "noframes", 8);
        in_noscript = false;
      }
    }
  }
  if (pending != std::string::npos) rename_pending();
}

Namespace NsOf(GumboNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_NAMESPACE_SVG:
      return Namespace::kSvg;
    case GUMBO_NAMESPACE_MATHML:
      return Namespace::kMathMl;
    default:
      return Namespace::kHtml;
  }
}

AttrNamespace AttrNsOf(GumboAttributeNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return AttrNamespace::kXlink;
    case GUMBO_ATTR_NAMESPACE_XML:
      return AttrNamespace::kXml;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return AttrNamespace::kXmlns;
    default:
      return AttrNamespace::kNone;
  }
}

}  // namespace

// Copies a gumbo tree into our nodes (iteratively: documents may nest deeply).
class TreeBuilder {
 public:
  TreeBuilder(Document* doc, const char* buf, size_t base, const RenamedNoscripts* renamed)
      : doc_(doc), buf_(buf), base_(base), renamed_(renamed) {}

  // Puts back the "<" of each "</noframes" that was hidden in a renamed
  // noscript's content. Call after CopyChildren.
  void RepairNoscriptText() {
    for (auto [el, repairs] : repairs_) {
      Node* text = el->first_child();
      if (!text || text->type() != NodeType::kText) continue;
      std::vector<size_t> all = FindAllIgnoreCase(text->str_, "#/noframes");
      for (size_t k = 0; k < all.size() && k < repairs->size(); k++) {
        if ((*repairs)[k]) text->str_[all[k]] = '<';
      }
    }
  }

  // Appends copies of the gumbo children to parent.
  void CopyChildren(const GumboVector& kids, Node* parent) {
    struct Frame {
      const GumboNode* g;
      Node* parent;
    };
    std::vector<Frame> stack;
    for (unsigned i = kids.length; i-- > 0;) stack.push_back({static_cast<const GumboNode*>(kids.data[i]), parent});
    while (!stack.empty()) {
      Frame f = stack.back();
      stack.pop_back();
      const GumboNode* g = f.g;
      switch (g->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          Node* el = MakeElement(g);
          f.parent->AppendChild(el);
          Node* into = g->type == GUMBO_NODE_TEMPLATE ? el->template_content() : el;
          if (!into) into = el;
          const GumboVector& ch = g->v.element.children;
          for (unsigned i = ch.length; i-- > 0;) stack.push_back({static_cast<const GumboNode*>(ch.data[i]), into});
          break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
          Node* last = f.parent->last_child();
          if (last && last->type() == NodeType::kText) {
            last->str_ += g->v.text.text;
          } else {
            Node* t = doc_->CreateText(g->v.text.text);
            t->start_tag_ = TextSpan(g);
            f.parent->AppendChild(t);
          }
          break;
        }
        case GUMBO_NODE_COMMENT: {
          Node* c = doc_->CreateComment(g->v.text.text);
          c->start_tag_ = TextSpan(g);
          f.parent->AppendChild(c);
          break;
        }
        case GUMBO_NODE_DOCUMENT:
          break;
      }
    }
  }

 private:
  Span SpanOf(const GumboStringPiece& s) const {
    if (!s.data || s.length == 0) return kNoSpan;
    size_t at = base_ + static_cast<size_t>(s.data - buf_);
    return {at, at + s.length};
  }
  Span TextSpan(const GumboNode* g) const {
    Span s = SpanOf(g->v.text.original_text);
    if (s == kNoSpan) return kNoSpan;
    return s;
  }

  // The name written in a tag's text ("<Name ...>" or "</name>"): lower-cased,
  // with every character that gumbo's input stream replaces (NUL, controls,
  // noncharacters, malformed UTF-8) as U+FFFD, as gumbo read it.
  static std::string TagNameOf(const GumboStringPiece& tag) {
    std::string_view t(tag.data ? tag.data : "", tag.data ? tag.length : 0);
    size_t i = 0;
    if (i < t.size() && t[i] == '<') i++;
    if (i < t.size() && t[i] == '/') i++;
    size_t end = i;
    while (end < t.size() && t[end] != ' ' && t[end] != '\t' && t[end] != '\n' && t[end] != '\f' && t[end] != '\r' &&
           t[end] != '/' && t[end] != '>') {
      end++;
    }
    std::string name;
    for (size_t k = i; k < end;) {
      unsigned char c = t[k];
      size_t len = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
      char32_t cp = 0;
      bool ok = len > 0 && k + len <= end;
      if (ok) {
        cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t j = 1; j < len && ok; j++) {
          unsigned char d = t[k + j];
          ok = (d & 0xC0) == 0x80;
          cp = (cp << 6) | (d & 0x3F);
        }
        constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
      }
      bool replaced = !ok || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\f' && cp != '\r') ||
                      (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
      if (replaced) {
        name += "\xEF\xBF\xBD";
        k += ok ? len : 1;
      } else if (len == 1) {
        name.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : static_cast<char>(c));
        k++;
      } else {
        name.append(t.substr(k, len));
        k += len;
      }
    }
    return name;
  }

  // True when the end tag text names the element (ASCII case ignored).
  static bool EndTagNames(const GumboStringPiece& tag, std::string_view name) {
    if (!tag.data || tag.length < name.size() + 3 || tag.data[0] != '<' || tag.data[1] != '/') return false;
    if (strncasecmp(tag.data + 2, name.data(), name.size()) != 0) return false;
    char c = tag.data[2 + name.size()];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  }

  Node* MakeElement(const GumboNode* g) {
    const GumboElement& e = g->v.element;
    // gumbo lets a start tag's text begin with a "</>" that came before it
    // (the tokenizer drops "</>"); the tag itself starts after it.
    GumboStringPiece own_tag = e.original_tag;
    if (!(g->parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG)) {
      while (own_tag.data && own_tag.length > 3 && memcmp(own_tag.data, "</>", 3) == 0) {
        own_tag.data += 3;
        own_tag.length -= 3;
      }
    }
    std::string name;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
      name = gumbo_normalized_tagname(e.tag);
    } else {
      name = TagNameOf(own_tag);
    }
    Namespace ns = NsOf(e.tag_namespace);
    if (ns == Namespace::kSvg) {
      GumboStringPiece piece{name.data(), name.size()};
      if (const char* fixed = gumbo_normalize_svg_tagname(&piece)) name = fixed;
    }
    Node* el = doc_->CreateElement(name, ns);
    el->attrs_.reserve(e.attributes.length);
    for (unsigned i = 0; i < e.attributes.length; i++) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      el->attrs_.push_back(Attribute{AttrNsOf(a->attr_namespace), a->name, a->value});
    }
    constexpr unsigned kNotOwnTag = GUMBO_INSERTION_BY_PARSER | GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                    GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_CONVERTED_FROM_END_TAG |
                                    GUMBO_INSERTION_FROM_ISINDEX;
    Span own = SpanOf(own_tag);
    if (g->parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG) {
      el->end_tag_ = own;
    } else if (!(g->parse_flags & kNotOwnTag)) {
      el->start_tag_ = own;
    }
    // gumbo also hands an element the end tag that closed it implicitly
    // ("</div>" for an open <p>); only its own end tag counts.
    if (!(g->parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG) && EndTagNames(e.original_end_tag, name)) {
      el->end_tag_ = SpanOf(e.original_end_tag);
    }
    if (ns == Namespace::kHtml && name == "noframes" && el->start_tag_ != kNoSpan &&
        renamed_->contains(el->start_tag_.begin)) {
      el->str_ = "noscript";
      const std::vector<bool>& repairs = renamed_->at(el->start_tag_.begin);
      if (!repairs.empty()) repairs_.push_back({el, &repairs});
    }
    return el;
  }

  Document* doc_;
  const char* buf_;
  size_t base_;
  const RenamedNoscripts* renamed_;
  std::vector<std::pair<Node*, const std::vector<bool>*>> repairs_;
};

namespace {

// A scripting-on noscript after "</head>" opens the body; as noframes it went
// into the head. Moves it and the head's later children to the body's start.
void MoveLateHeadNoscript(Document* doc) {
  Node* head = doc->head();
  Node* body = doc->body();
  if (!head || !body || head->end_tag() == kNoSpan) return;
  for (Node* c = head->first_child(); c; c = c->next_sibling()) {
    if (c->IsHtml("noscript") && c->start_tag() != kNoSpan && c->start_tag().begin > head->end_tag().begin) {
      Node* ref = body->first_child();
      for (Node* m = c; m;) {
        Node* next = m->next_sibling();
        body->InsertBefore(m, ref);
        m = next;
      }
      return;
    }
  }
}

struct GumboRun {
  Arena arena;
  GumboOptions options = kGumboDefaultOptions;
  GumboOutput* out = nullptr;
  std::string renamed_text;  // a copy of the input when noscript tags were renamed
  std::string_view text;     // the input as gumbo reads it
  size_t base = 0;   // offset of text[0] in the caller's input
  RenamedNoscripts renamed;
};

base::Status RunGumbo(GumboRun* run, std::string_view input) {
  if (input.starts_with(kBom)) {
    input.remove_prefix(kBom.size());
    run->base = kBom.size();
  }
  if (input.size() >= std::numeric_limits<unsigned int>::max()) {
    return base::Fail(fmt::format("html: the input of {} bytes is larger than the parser takes (4 GiB)", input.size()),
                      kTooLargeToParse);
  }
  run->text = input;
  if (ContainsIgnoreCase(input, "noscript")) {
    run->renamed_text.assign(input);
    RenameNoscript(&run->renamed_text, run->base, &run->renamed);
    run->text = run->renamed_text;
  }
  run->options.allocator = &Arena::Allocate;
  run->options.deallocator = &Arena::Deallocate;
  run->options.userdata = &run->arena;
  run->options.max_errors = 0;
  run->out = gumbo_parse_with_options(&run->options, run->text.data(), run->text.size());
  if (!run->out) return base::Fail("html: the parser failed");
  return base::Ok();
}

}  // namespace

namespace {
base::PassTime tree_pass("html.tree");
}  // namespace

base::Result<std::unique_ptr<Document>> Parse(std::string_view input) {
  base::TimedPass timed(tree_pass, input.size());
  if (input.size() < std::numeric_limits<unsigned int>::max()) {
    if (std::unique_ptr<Document> doc = BuildSimpleTree(input)) return doc;
  }
  return ParseWithFullParser(input);
}

base::Result<std::unique_ptr<Document>> ParseLean(std::string_view input) {
  base::TimedPass timed(tree_pass, input.size());
  if (input.size() < std::numeric_limits<unsigned int>::max()) {
    if (std::unique_ptr<Document> doc = BuildSimpleTree(input, nullptr, true)) return doc;
  }
  return ParseWithFullParser(input);
}

base::Result<std::unique_ptr<Document>> ParseWithFullParser(std::string_view input) {
  GumboRun run;
  TRY(RunGumbo(&run, input));
  auto doc = std::make_unique<Document>();
  const GumboDocument& gd = run.out->document->v.document;
  switch (gd.doc_type_quirks_mode) {
    case GUMBO_DOCTYPE_QUIRKS:
      doc->set_quirks_mode(QuirksMode::kQuirks);
      break;
    case GUMBO_DOCTYPE_LIMITED_QUIRKS:
      doc->set_quirks_mode(QuirksMode::kLimitedQuirks);
      break;
    default:
      break;
  }
  TreeBuilder builder(doc.get(), run.text.data(), run.base, &run.renamed);
  builder.CopyChildren(gd.children, doc->root());
  builder.RepairNoscriptText();
  if (gd.has_doctype) {
    Node* dt = doc->CreateDoctype(gd.name ? gd.name : "", gd.public_identifier ? gd.public_identifier : "",
                                  gd.system_identifier ? gd.system_identifier : "");
    // The doctype goes before the first document child written after it.
    size_t at = 0;
    std::string_view text = run.text;
    for (size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
      if (i + 9 <= text.size() && strncasecmp(text.data() + i, "<!doctype", 9) == 0) {
        at = run.base + i;
        break;
      }
    }
    Node* ref = doc->root()->first_child();
    while (ref && ref->type() == NodeType::kComment && ref->start_tag() != kNoSpan && ref->start_tag().begin < at) {
      ref = ref->next_sibling();
    }
    doc->root()->InsertBefore(dt, ref);
  }
  if (!run.renamed.empty()) MoveLateHeadNoscript(doc.get());
  return doc;
}

base::Result<std::vector<Node*>> ParseFragment(Document* doc, std::string_view input, std::string_view context_tag,
                                               Namespace context_ns) {
  GumboRun run;
  std::string tag(context_tag);
  GumboTag gtag = gumbo_tagn_enum(tag.data(), static_cast<unsigned>(tag.size()));
  if (gtag == GUMBO_TAG_UNKNOWN) gtag = GUMBO_TAG_DIV;  // an ordinary element context
  run.options.fragment_context = gtag;
  run.options.fragment_namespace = context_ns == Namespace::kSvg      ? GUMBO_NAMESPACE_SVG
                                   : context_ns == Namespace::kMathMl ? GUMBO_NAMESPACE_MATHML
                                                                      : GUMBO_NAMESPACE_HTML;
  TRY(RunGumbo(&run, input));
  // A fragment parse puts the nodes under an html element.
  Node* holder = doc->CreateFragment();
  TreeBuilder builder(doc, run.text.data(), run.base, &run.renamed);
  const GumboNode* root = run.out->root;
  builder.CopyChildren(root->v.element.children, holder);
  builder.RepairNoscriptText();
  std::vector<Node*> nodes = holder->children();
  for (Node* n : nodes) n->Remove();
  return nodes;
}

}  // namespace html
