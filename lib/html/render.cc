#include "lib/html/render.h"

#include <vector>

#include <fmt/format.h>

namespace html {
namespace {

// Code points that the parser would not read back from raw bytes: controls
// (other than tab, LF, FF), CR (read as LF), DEL, the C1 controls that a
// numeric reference keeps, and noncharacters. They are written as numeric
// references, which read back as themselves.
bool NeedsReference(char32_t cp) {
  if (cp < 0x20) return cp != '\t' && cp != '\n' && cp != '\f';
  if (cp == 0x7F) return true;
  if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) return true;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;
  return cp >= 0xFFFE && (cp & 0xFFFE) == 0xFFFE;
}

// Decodes the UTF-8 character at s[i] (n bytes); returns 0xFFFFFFFF when it
// is not a well-formed sequence.
char32_t DecodeAt(std::string_view s, size_t i, size_t* n) {
  unsigned char c = s[i];
  size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size() || len == 1) {
    *n = 1;
    return 0xFFFFFFFF;
  }
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; k++) {
    unsigned char d = s[i + k];
    if ((d & 0xC0) != 0x80) {
      *n = 1;
      return 0xFFFFFFFF;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  *n = len;
  return cp;
}

void AppendEscaped(std::string* out, std::string_view s, bool attribute) {
  size_t i = 0, n = s.size();
  while (i < n) {
    size_t j = i;
    while (j < n) {
      unsigned char c = s[j];
      if (c == '&' || (attribute ? c == '"' : (c == '<' || c == '>'))) break;
      if (c < 0x20 ? (c != '\t' && c != '\n' && c != '\f') : (c == 0x7F || c == 0xC2 || c >= 0xEF)) break;
      j++;
    }
    out->append(s.data() + i, j - i);
    if (j == n) break;
    unsigned char c = s[j];
    size_t used = 1;
    if (c == '&') {
      out->append("&amp;");
    } else if (c == '"') {
      out->append("&quot;");
    } else if (c == '<') {
      out->append("&lt;");
    } else if (c == '>') {
      out->append("&gt;");
    } else {
      char32_t cp = c < 0x80 ? c : DecodeAt(s, j, &used);
      if (cp == 0xA0) {
        out->append("&nbsp;");
      } else if (cp != 0xFFFFFFFF && NeedsReference(cp)) {
        out->append(fmt::format("&#{};", static_cast<uint32_t>(cp)));
      } else {
        out->append(s.data() + j, used);
      }
    }
    i = j + used;
  }
}

bool IsRawParent(const Node* parent) {
  if (!parent || !parent->is_element() || parent->ns() != Namespace::kHtml) return false;
  const std::string& t = parent->tag();
  return t == "style" || t == "script" || t == "xmp" || t == "iframe" || t == "noembed" || t == "noframes" ||
         t == "plaintext" || t == "noscript";
}

void AppendAttrName(std::string* out, const Attribute& a) {
  switch (a.ns) {
    case AttrNamespace::kXlink:
      out->append("xlink:");
      break;
    case AttrNamespace::kXml:
      out->append("xml:");
      break;
    case AttrNamespace::kXmlns:
      if (a.key != "xmlns") out->append("xmlns:");
      break;
    case AttrNamespace::kNone:
      break;
  }
  out->append(a.key);
}

class Renderer {
 public:
  Renderer(std::string* out, const RenderOptions& options) : out_(out), options_(options) {}

  // Writes node (whole) or only its children.
  void Run(const Node* node, bool children_only) {
    struct Frame {
      const Node* node;
      bool close;  // write the end tag of node
    };
    std::vector<Frame> stack;
    auto push_children = [&](const Node* n) {
      const Node* from = n;
      if (n->is_element() && n->template_content()) from = n->template_content();
      for (const Node* c = from->last_child(); c; c = c->prev_sibling()) stack.push_back({c, false});
    };
    if (children_only) {
      if (node->is_element() && PreLike(node)) LeadingNewline(node);
      push_children(node);
    } else {
      stack.push_back({node, false});
    }
    while (!stack.empty()) {
      Frame f = stack.back();
      stack.pop_back();
      const Node* n = f.node;
      if (f.close) {
        if (!after_plaintext_) {
          out_->append("</");
          out_->append(n->tag());
          out_->push_back('>');
        }
        continue;
      }
      if (options_.skip && options_.skip(n)) continue;
      switch (n->type()) {
        case NodeType::kDocument:
        case NodeType::kFragment:
          push_children(n);
          break;
        case NodeType::kDoctype:
          WriteDoctype(n);
          break;
        case NodeType::kComment:
          out_->append("<!--");
          out_->append(n->data());
          out_->append("-->");
          break;
        case NodeType::kText:
          if (IsRawParent(n->parent())) {
            out_->append(n->data());
          } else {
            AppendEscaped(out_, n->data(), false);
          }
          break;
        case NodeType::kElement: {
          out_->push_back('<');
          out_->append(n->tag());
          for (const Attribute& a : n->attributes()) {
            out_->push_back(' ');
            AppendAttrName(out_, a);
            out_->append("=\"");
            AppendEscaped(out_, a.value, true);
            out_->push_back('"');
          }
          out_->push_back('>');
          if (n->ns() == Namespace::kHtml && IsVoidElement(n->tag())) break;
          if (PreLike(n)) LeadingNewline(n);
          stack.push_back({n, true});
          push_children(n);
          // Whatever follows a plaintext start tag parses as its text, so no
          // end tag may be written after it.
          if (n->IsHtml("plaintext")) after_plaintext_ = true;
          break;
        }
      }
    }
  }

 private:
  static bool PreLike(const Node* n) { return n->IsHtml("pre") || n->IsHtml("textarea") || n->IsHtml("listing"); }
  void LeadingNewline(const Node* n) {
    const Node* first = n->first_child();
    if (first && first->type() == NodeType::kText && !first->data().empty() && first->data()[0] == '\n') {
      out_->push_back('\n');
    }
  }
  // An identifier in double quotes, or in single quotes when it holds a
  // double quote (a parsed identifier never holds both).
  void WriteId(std::string_view id) {
    char q = id.find('"') == std::string_view::npos ? '"' : '\'';
    out_->push_back(q);
    out_->append(id);
    out_->push_back(q);
  }
  void WriteDoctype(const Node* n) {
    out_->append("<!DOCTYPE");
    if (!n->tag().empty()) {
      out_->push_back(' ');
      out_->append(n->tag());
    }
    if (!n->public_id().empty()) {
      out_->append(" PUBLIC ");
      WriteId(n->public_id());
      if (!n->system_id().empty()) {
        out_->push_back(' ');
        WriteId(n->system_id());
      }
    } else if (!n->system_id().empty()) {
      out_->append(" SYSTEM ");
      WriteId(n->system_id());
    }
    out_->push_back('>');
  }

  std::string* out_;
  const RenderOptions& options_;
  bool after_plaintext_ = false;
};

}  // namespace

bool IsVoidElement(std::string_view tag) {
  switch (tag.size()) {
    case 2:
      return tag == "br" || tag == "hr";
    case 3:
      return tag == "col" || tag == "img" || tag == "wbr";
    case 4:
      return tag == "area" || tag == "base" || tag == "link" || tag == "meta";
    case 5:
      return tag == "embed" || tag == "frame" || tag == "input" || tag == "param" || tag == "track";
    case 6:
      return tag == "keygen" || tag == "source";
    case 7:
      return tag == "bgsound";
    case 8:
      return tag == "basefont";
    default:
      return false;
  }
}

void RenderTo(std::string* out, const Node* node, const RenderOptions& options) {
  Renderer(out, options).Run(node, false);
}

std::string Render(const Node* node, const RenderOptions& options) {
  std::string out;
  RenderTo(&out, node, options);
  return out;
}

std::string RenderChildren(const Node* node, const RenderOptions& options) {
  std::string out;
  Renderer(&out, options).Run(node, true);
  return out;
}

std::string EscapeText(std::string_view text) {
  std::string out;
  AppendEscaped(&out, text, false);
  return out;
}

std::string EscapeAttribute(std::string_view value) {
  std::string out;
  AppendEscaped(&out, value, true);
  return out;
}

}  // namespace html
