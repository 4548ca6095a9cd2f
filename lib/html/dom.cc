#include "lib/html/dom.h"

#include <new>
#include <unordered_map>

namespace html {

const std::string& Node::Empty() {
  static const std::string kEmpty;
  return kEmpty;
}

Node* Node::first_element_child() const {
  for (Node* c = first_child_; c; c = c->next_) {
    if (c->is_element()) return c;
  }
  return nullptr;
}

Node* Node::last_element_child() const {
  for (Node* c = last_child_; c; c = c->prev_) {
    if (c->is_element()) return c;
  }
  return nullptr;
}

Node* Node::next_element_sibling() const {
  for (Node* c = next_; c; c = c->next_) {
    if (c->is_element()) return c;
  }
  return nullptr;
}

Node* Node::prev_element_sibling() const {
  for (Node* c = prev_; c; c = c->prev_) {
    if (c->is_element()) return c;
  }
  return nullptr;
}

std::vector<Node*> Node::children() const {
  std::vector<Node*> out;
  for (Node* c = first_child_; c; c = c->next_) out.push_back(c);
  return out;
}

namespace {

struct TypeKey {
  Namespace ns;
  std::string_view tag;
  bool operator==(const TypeKey&) const = default;
};
struct TypeKeyHash {
  size_t operator()(const TypeKey& k) const {
    return std::hash<std::string_view>()(k.tag) * 3 + static_cast<size_t>(k.ns);
  }
};

}  // namespace

void Node::CountChildren(uint64_t epoch) const {
  // One walk numbers the children from the front, by type through a map of
  // counts; the counts from the end follow from the totals.
  std::unordered_map<TypeKey, uint32_t, TypeKeyHash> of_type;
  uint32_t n = 0;
  for (const Node* c = first_child_; c; c = c->next_) {
    if (!c->is_element()) continue;
    c->place_[0].store(++n, std::memory_order_relaxed);
    c->place_[2].store(++of_type[TypeKey{c->ns_, c->str_}], std::memory_order_relaxed);
  }
  for (const Node* c = first_child_; c; c = c->next_) {
    if (!c->is_element()) continue;
    uint32_t total = of_type[TypeKey{c->ns_, c->str_}];
    c->place_[1].store(n - c->place_[0].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    c->place_[3].store(total - c->place_[2].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  children_counted_.store(epoch, std::memory_order_release);
}

SiblingIndex Node::sibling_index() const {
  if (!parent_) return {};
  uint64_t epoch = doc_->tree_epoch_.load(std::memory_order_relaxed);
  if (parent_->children_counted_.load(std::memory_order_acquire) != epoch) parent_->CountChildren(epoch);
  return SiblingIndex{place_[0].load(std::memory_order_relaxed), place_[1].load(std::memory_order_relaxed),
                      place_[2].load(std::memory_order_relaxed), place_[3].load(std::memory_order_relaxed)};
}

const std::string* Node::GetAttribute(std::string_view key) const {
  for (const Attribute& a : attrs_) {
    if (a.ns == AttrNamespace::kNone && a.key == key) return &a.value;
  }
  return nullptr;
}

void Node::SetAttribute(std::string_view key, std::string_view value) {
  for (Attribute& a : attrs_) {
    if (a.ns == AttrNamespace::kNone && a.key == key) {
      a.value = value;
      return;
    }
  }
  attrs_.push_back(Attribute{AttrNamespace::kNone, std::string(key), std::string(value)});
}

bool Node::RemoveAttribute(std::string_view key) {
  size_t before = attrs_.size();
  std::erase_if(attrs_, [&](const Attribute& a) { return a.ns == AttrNamespace::kNone && a.key == key; });
  return attrs_.size() != before;
}

std::string Node::TextContent() const {
  if (type_ == NodeType::kText || type_ == NodeType::kComment) return str_;
  std::string out;
  for (const Node* n = first_child_; n; n = NextInTree(n, this)) {
    if (n->type_ == NodeType::kText) out += n->str_;
  }
  return out;
}

void Node::SetTextContent(std::string_view text) {
  if (type_ == NodeType::kText || type_ == NodeType::kComment) {
    str_ = text;
    return;
  }
  while (first_child_) first_child_->Remove();
  if (!text.empty()) AppendChild(doc_->CreateText(text));
}

void Node::AppendChild(Node* child) { InsertBefore(child, nullptr); }

void Node::PrependChild(Node* child) { InsertBefore(child, first_child_); }

void Node::InsertBefore(Node* child, Node* ref) {
  if (child == ref) return;
  child->Remove();
  doc_->tree_epoch_.fetch_add(1, std::memory_order_relaxed);
  child->parent_ = this;
  child->next_ = ref;
  child->prev_ = ref ? ref->prev_ : last_child_;
  if (child->prev_) {
    child->prev_->next_ = child;
  } else {
    first_child_ = child;
  }
  if (ref) {
    ref->prev_ = child;
  } else {
    last_child_ = child;
  }
}

void Node::Remove() {
  if (!parent_) return;
  doc_->tree_epoch_.fetch_add(1, std::memory_order_relaxed);
  if (prev_) {
    prev_->next_ = next_;
  } else {
    parent_->first_child_ = next_;
  }
  if (next_) {
    next_->prev_ = prev_;
  } else {
    parent_->last_child_ = prev_;
  }
  parent_ = prev_ = next_ = nullptr;
}

void Node::ReplaceWith(Node* other) {
  if (other == this || !parent_) return;
  parent_->InsertBefore(other, this);
  Remove();
}

Node* Node::CloneOne() const {
  Node* c = doc_->NewNode(type_);
  c->ns_ = ns_;
  c->str_ = str_;
  if (ids_) c->ids_ = std::make_unique<std::pair<std::string, std::string>>(*ids_);
  c->attrs_ = attrs_;
  return c;
}

Node* Node::Clone(bool deep) const {
  Node* top = CloneOne();
  if (!deep) return top;
  // Copies children (and template contents) without recursion: documents
  // may nest far deeper than the stack allows.
  std::vector<std::pair<const Node*, Node*>> stack{{this, top}};
  while (!stack.empty()) {
    auto [src, dst] = stack.back();
    stack.pop_back();
    for (Node* k = src->first_child_; k; k = k->next_) {
      Node* c = k->CloneOne();
      dst->AppendChild(c);
      stack.push_back({k, c});
    }
    if (src->template_content_ && src->template_content_->first_child_) {
      stack.push_back({src->template_content_, dst->template_content()});
    }
  }
  return top;
}

Node* Node::template_content() {
  if (!IsHtml("template")) return nullptr;
  if (!template_content_) {
    template_content_ = doc_->CreateFragment();
    template_content_->host_ = this;
  }
  return template_content_;
}

bool Node::SourceExtent(Span* out) const {
  if (start_tag_ == kNoSpan || end_tag_ == kNoSpan) return false;
  *out = {start_tag_.begin, end_tag_.end};
  return true;
}

Document::Document() : root_(NewNode(NodeType::kDocument)) {}

Document::~Document() {
  for (size_t c = 0; c < chunks_.size(); c++) {
    Node* nodes = reinterpret_cast<Node*>(chunks_[c].get());
    size_t n = c + 1 == chunks_.size() ? used_in_last_ : kChunkNodes;
    for (size_t i = 0; i < n; i++) nodes[i].~Node();
  }
}

Node* Document::NewNode(NodeType type) {
  if (!free_.empty()) {
    Node* at = free_.back();
    free_.pop_back();
    const uint32_t id = at->id_;
    at->~Node();
    new (at) Node(Node::Key{}, this, type, id);
    return at;
  }
  if (used_in_last_ == kChunkNodes) {
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(sizeof(Node) * kChunkNodes));
    used_in_last_ = 0;
  }
  Node* at = reinterpret_cast<Node*>(chunks_.back().get()) + used_in_last_;
  new (at) Node(Node::Key{}, this, type, static_cast<uint32_t>(nodes_made()));
  used_in_last_++;
  return at;
}

Node* Document::doctype() const {
  for (Node* c = root_->first_child(); c; c = c->next_sibling()) {
    if (c->type() == NodeType::kDoctype) return c;
  }
  return nullptr;
}

Node* Document::document_element() const { return root_->first_element_child(); }

Node* Document::head() const {
  Node* html = document_element();
  if (!html) return nullptr;
  for (Node* c = html->first_child(); c; c = c->next_sibling()) {
    if (c->IsHtml("head")) return c;
  }
  return nullptr;
}

Node* Document::body() const {
  Node* html = document_element();
  if (!html) return nullptr;
  for (Node* c = html->first_child(); c; c = c->next_sibling()) {
    if (c->IsHtml("body") || c->IsHtml("frameset")) return c;
  }
  return nullptr;
}

Node* Document::CreateElement(std::string_view tag, Namespace ns) {
  Node* n = NewNode(NodeType::kElement);
  n->str_ = tag;
  n->ns_ = ns;
  return n;
}

Node* Document::CreateText(std::string_view text) {
  Node* n = NewNode(NodeType::kText);
  n->str_ = text;
  return n;
}

Node* Document::CreateComment(std::string_view text) {
  Node* n = NewNode(NodeType::kComment);
  n->str_ = text;
  return n;
}

Node* Document::CreateDoctype(std::string_view name, std::string_view public_id, std::string_view system_id) {
  Node* n = NewNode(NodeType::kDoctype);
  n->str_ = name;
  n->ids_ = std::make_unique<std::pair<std::string, std::string>>(public_id, system_id);
  return n;
}

Node* Document::CreateFragment() { return NewNode(NodeType::kFragment); }

Node* NextInTree(const Node* n, const Node* scope) {
  if (n->first_child()) return n->first_child();
  while (n && n != scope) {
    if (n->next_sibling()) return n->next_sibling();
    n = n->parent();
  }
  return nullptr;
}

}  // namespace html

