// A mutable HTML document tree.
//
// A Document owns all of its nodes (an arena: a node removed from the tree
// stays valid until the Document is destroyed). Nodes link to their parent,
// children and siblings. Elements carry a namespace (HTML, SVG, MathML), a tag
// name (lower case for HTML elements; SVG names in their standard mixed case
// such as "foreignObject") and attributes in source order, each with a
// namespace (none, xlink, xml, xmlns), a key and a value. A `template`
// element's contents are not its children: they hang under its
// template_content() fragment, so walks, selectors and text reads of the tree
// never reach them, while rendering writes them in place.
//
// Parsed elements remember the byte spans of their start and end tags in the
// parsed input (see Node::start_tag()), so callers can splice source bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/html/tokenizer.h"

namespace html {

enum class NodeType : uint8_t { kDocument, kDoctype, kElement, kText, kComment, kFragment };
enum class Namespace : uint8_t { kHtml, kSvg, kMathMl };
enum class AttrNamespace { kNone, kXlink, kXml, kXmlns };
enum class QuirksMode { kNoQuirks, kQuirks, kLimitedQuirks };

// One attribute of an element.
struct Attribute {
  AttrNamespace ns = AttrNamespace::kNone;
  std::string key;
  std::string value;
  bool operator==(const Attribute&) const = default;
};

// A span that is not in the source (element made by the parser or by code).
inline constexpr Span kNoSpan{static_cast<size_t>(-1), static_cast<size_t>(-1)};

class Document;
namespace simple_build {
class SimpleTreeBuilder;
}  // namespace simple_build

// An element's 1-based place among the element children of its parent,
// counted from the first and from the last, and the same among the siblings
// of its own type (namespace and tag name). An element without a parent is
// first and last of everything.
struct SiblingIndex {
  uint32_t index = 1;
  uint32_t index_from_end = 1;
  uint32_t of_type = 1;
  uint32_t of_type_from_end = 1;
};

class Node {
 public:
  // Only a Document makes nodes (the key type is private to it).
  class Key {
    friend class Document;
    Key() = default;
  };
  Node(Key, Document* doc, NodeType type, uint32_t id) : doc_(doc), type_(type), id_(id) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeType type() const { return type_; }
  bool is_element() const { return type_ == NodeType::kElement; }
  Document* document() const { return doc_; }
  // A number of the node's own among the nodes its document made, from 0 in
  // the order they were made (a parsed page's nodes mostly in document
  // order), below Document::nodes_made(): a reader that notes something of
  // every node of a page keeps its notes in an array indexed by it, not in a
  // table keyed by the node. A node the document takes back and makes anew
  // keeps its number.
  uint32_t id() const { return id_; }

  Node* parent() const { return parent_; }
  Node* first_child() const { return first_child_; }
  Node* last_child() const { return last_child_; }
  Node* prev_sibling() const { return prev_; }
  Node* next_sibling() const { return next_; }
  // The parent when it is an element, else nullptr.
  Node* parent_element() const { return parent_ && parent_->is_element() ? parent_ : nullptr; }
  // The first / last / next / previous element among children or siblings.
  Node* first_element_child() const;
  Node* last_element_child() const;
  Node* next_element_sibling() const;
  Node* prev_element_sibling() const;
  // The children as a list (a copy of the links).
  std::vector<Node*> children() const;
  // The element's place among its siblings. The places of all children of a
  // parent are worked out together on first use and kept until a node is
  // inserted or removed anywhere in the document, so asking for every child
  // costs one walk of the children. Readers on several threads may ask at
  // once, as long as nobody changes the tree meanwhile.
  SiblingIndex sibling_index() const;

  // Element: tag name and namespace. Doctype: its name.
  const std::string& tag() const { return HasName() ? str_ : Empty(); }
  Namespace ns() const { return ns_; }
  // True for an HTML element with the tag name.
  bool IsHtml(std::string_view tag) const { return type_ == NodeType::kElement && ns_ == Namespace::kHtml && str_ == tag; }

  // Attributes in order; element only.
  const std::vector<Attribute>& attributes() const { return attrs_; }
  std::vector<Attribute>& mutable_attributes() { return attrs_; }
  // The value of the first attribute without namespace named key, or nullptr.
  const std::string* GetAttribute(std::string_view key) const;
  bool HasAttribute(std::string_view key) const { return GetAttribute(key) != nullptr; }
  // Sets the first attribute without namespace named key, or appends it.
  void SetAttribute(std::string_view key, std::string_view value);
  // Removes every attribute without namespace named key; true when one was there.
  bool RemoveAttribute(std::string_view key);

  // Text and comment: the text. Doctype: unused (see public_id()).
  const std::string& data() const { return HasName() ? Empty() : str_; }
  // REQUIRES: a text or comment node.
  void set_data(std::string_view data) { str_ = data; }
  // Doctype identifiers.
  const std::string& public_id() const { return ids_ ? ids_->first : Empty(); }
  const std::string& system_id() const { return ids_ ? ids_->second : Empty(); }

  // The text of the node and its descendants in document order (text nodes
  // only; template contents are not descendants). A text or comment node
  // answers its own data.
  std::string TextContent() const;
  // Replaces the children by one text node (none when text is empty).
  void SetTextContent(std::string_view text);

  // Tree edits. A node that is inserted is first removed from where it was.
  // REQUIRES: the nodes belong to this node's document; no cycles.
  void AppendChild(Node* child);
  void PrependChild(Node* child);
  // Inserts child before ref (a child of this node), or appends when ref is null.
  void InsertBefore(Node* child, Node* ref);
  // Takes the node out of its parent (it stays owned by its document).
  void Remove();
  // Puts other in this node's place and removes this node.
  void ReplaceWith(Node* other);
  // A copy in the same document without parent; deep copies children and
  // template contents too. Source spans are not copied.
  Node* Clone(bool deep) const;

  // For a `template` element: the fragment that holds its contents, made on
  // first use; nullptr for any other node.
  Node* template_content();
  const Node* template_content() const { return template_content_; }
  // For a template-content fragment: its template element.
  Node* template_host() const { return host_; }

  // Byte spans in the parsed input: the start tag and the end tag as written
  // (kNoSpan when the parser made the tag up, or for nodes made by code).
  // Text and comment nodes have their start in start_tag().begin.
  Span start_tag() const { return start_tag_; }
  Span end_tag() const { return end_tag_; }
  // The whole source extent of an element: from its start tag to the end of
  // its end tag, when both were written.
  bool SourceExtent(Span* out) const;
  // Moves the spans onto other bytes, for a tree kept across an edit of its
  // source: the caller makes them the spans those bytes would parse to.
  void set_spans(Span start_tag, Span end_tag) {
    start_tag_ = start_tag;
    end_tag_ = end_tag;
  }

 private:
  friend class Document;
  friend class TreeBuilder;
  friend class simple_build::SimpleTreeBuilder;
  // A copy of this node alone.
  Node* CloneOne() const;

  Document* doc_;
  NodeType type_;
  Namespace ns_ = Namespace::kHtml;
  uint32_t id_;
  Node* parent_ = nullptr;
  Node* first_child_ = nullptr;
  Node* last_child_ = nullptr;
  Node* prev_ = nullptr;
  Node* next_ = nullptr;
  Node* template_content_ = nullptr;
  Node* host_ = nullptr;
  bool HasName() const { return type_ == NodeType::kElement || type_ == NodeType::kDoctype; }
  static const std::string& Empty();

  std::string str_;  // the tag or doctype name, or the text of a text or comment
  std::unique_ptr<std::pair<std::string, std::string>> ids_;  // doctype identifiers
  std::vector<Attribute> attrs_;
  Span start_tag_ = kNoSpan;
  Span end_tag_ = kNoSpan;
  // Sibling places (sibling_index()): the document's tree epoch at which this
  // node's children were counted, and this node's own counts.
  mutable std::atomic<uint64_t> children_counted_{0};
  mutable std::atomic<uint32_t> place_[4] = {};
  void CountChildren(uint64_t epoch) const;
};

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document node.
  Node* root() { return root_; }
  const Node* root() const { return root_; }
  // The first doctype child, the html element, its head and its body (the
  // frameset of a frameset page), each nullptr when missing.
  Node* doctype() const;
  Node* document_element() const;
  Node* head() const;
  Node* body() const;
  QuirksMode quirks_mode() const { return quirks_; }
  // True when the parser built the tree from plain markup (simple_tree.h):
  // every node stands where its tags put it, attributes in written order.
  bool plain() const { return plain_; }
  // True when the builder stopped making nodes early or left nodes out
  // (simple_tree.h's TreeWatch): the tree answers its watch's questions only.
  bool partial() const { return partial_; }
  void set_quirks_mode(QuirksMode q) { quirks_ = q; }
  // How many nodes the document has made: every node's id() is below.
  size_t nodes_made() const { return chunks_.empty() ? 0 : (chunks_.size() - 1) * kChunkNodes + used_in_last_; }

  // New nodes owned by this document, not yet in the tree.
  Node* CreateElement(std::string_view tag, Namespace ns = Namespace::kHtml);
  Node* CreateText(std::string_view text);
  Node* CreateComment(std::string_view text);
  Node* CreateDoctype(std::string_view name, std::string_view public_id, std::string_view system_id);
  Node* CreateFragment();

 private:
  friend class Node;
  friend class TreeBuilder;
  friend class simple_build::SimpleTreeBuilder;
  Node* NewNode(NodeType type);
  // Takes n, out of the tree and referred to by nothing, back for a later
  // NewNode (a builder that drops subtrees keeps its memory small and warm).
  void Recycle(Node* n) { free_.push_back(n); }

  // Nodes live in chunks of kChunkNodes, constructed in place.
  static constexpr size_t kChunkNodes = 256;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::vector<Node*> free_;  // recycled nodes, still constructed
  size_t used_in_last_ = kChunkNodes;
  Node* root_;
  QuirksMode quirks_ = QuirksMode::kNoQuirks;
  bool plain_ = false;
  bool partial_ = false;
  // Bumped by every insertion and removal; cached sibling places of an older
  // epoch are stale.
  std::atomic<uint64_t> tree_epoch_{1};
};

// The next node after n in document order within the subtree of scope (n's
// first child, else the next sibling of n or of its nearest ancestor below
// scope); nullptr at the end. Template contents are not entered.
Node* NextInTree(const Node* n, const Node* scope);

}  // namespace html
