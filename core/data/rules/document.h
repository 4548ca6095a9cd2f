// The parsed page that every markup operation of page data works on.
//
// ParseBytes skips a leading UTF-8 byte-order mark, parses the rest as an
// HTML5 document with scripting on (noscript content is raw text), puts the
// attributes of the formatting elements (a, b, big, code, em, font, i, nobr,
// s, small, strike, strong, tt, u) back into the order the source wrote them,
// and keeps the contents of every `template` apart from the tree, so that no
// selector, text read or rule reaches them while rendering still writes them.
// Source spans of the tree count from the first byte after the mark.
//
// A Document is used by one task at a time: anchored selector matching and
// inner-markup rendering mark it for the length of one call.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// The bytes of a UTF-8 byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class Document {
 public:
  explicit Document(std::unique_ptr<html::Document> tree);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document node.
  html::Node* Root() const { return tree_->root(); }
  // The tree itself (to make nodes).
  html::Document& Tree() const { return *tree_; }
  // The detached children of a `template` element, in order; empty for any
  // other node.
  std::vector<html::Node*> TemplateChildren(const html::Node* n) const;

  // While set, rendering leaves out the elements for which it answers true.
  // Only the renderer sets it, for the length of one rendering.
  std::function<bool(const html::Node*)> render_skip;

  // What looks at the bytes this tree is of (without a byte-order mark),
  // size bytes long, found: whether they hold a grid's opening tag (see
  // ReadDocument), whether they may widen what counts as code
  // (codeset::Scope::MayWiden). None when not looked for, or not for bytes
  // of that length. A write carries them over its edits, or forgets them
  // (CarryLooksOver).
  std::optional<bool> GridsIn(size_t size) const { return Looked(grids_, size); }
  void SetGridsIn(size_t size, bool grids) { grids_.emplace(size, grids); }
  std::optional<bool> MayWidenIn(size_t size) const { return Looked(widens_, size); }
  void SetMayWidenIn(size_t size, bool widens) { widens_.emplace(size, widens); }
  void ForgetLooks() {
    grids_.reset();
    widens_.reset();
  }

 private:
  using Look = std::optional<std::pair<size_t, bool>>;
  static std::optional<bool> Looked(const Look& look, size_t size) {
    return look && look->first == size ? std::optional<bool>(look->second) : std::nullopt;
  }

  std::unique_ptr<html::Document> tree_;
  Look grids_;
  Look widens_;
};

// Parses page bytes (see the file comment); the error is the parser's.
base::Result<Document> ParseBytes(std::string_view bytes);

// The bytes without a leading byte-order mark.
std::string_view StripByteOrderMark(std::string_view bytes);

// The attribute-order key of an element name and its attribute names: the
// name, NUL, then the names sorted by bytes joined by NUL.
std::string AttrOrderKey(std::string_view tag, std::vector<std::string> names);
// For each formatting start tag of the source with two or more distinct
// attribute names: its key and its names in source order (first tag wins).
std::map<std::string, std::vector<std::string>> SourceAttrOrder(std::string_view source);
// Gives every formatting element of the tree (template contents included)
// whose key the source records the recorded attribute order.
void RestoreAttrOrder(html::Node* root, std::string_view source);

}  // namespace fernwick::dataapi
