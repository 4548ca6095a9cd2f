// The writer: puts data values into a parsed page by its rules.
//
// One Writer serves one write. ApplyAt walks the rules with the data, as the
// reader walks them, and writes each value to the place its rule reads it
// from: texts, attributes, DOM properties (as their attributes), style
// custom properties and lists (rows kept, moved, cloned or removed). Every
// write first compares with what is there and changes nothing when equal;
// every changing write passes the content-only guard (write_policy.h), and a
// refused write is recorded and the walk goes on. Changed() lists the
// elements whose markup changed, Cloned() the nodes the write made. With a
// SpliceMap (splice.h) the writer touches it before every change.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/trust/code_identity/scope.h"
#include "core/data/rules/codec.h"
#include "core/data/rules/document.h"
#include "core/data/rules/find.h"
#include "core/data/rules/node_table.h"
#include "core/data/rules/splice.h"
#include "core/data/rules/upward_memo.h"
#include "core/data/values/value.h"
#include "core/data/values/write_errors.h"
#include "core/data/rules/write_policy.h"
#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

class Writer {
 public:
  // scope: what the page counted as code before the write (made from doc's
  // tree before anything changes).
  Writer(Document& doc, const codeset::Scope& scope, const Codecs* codecs,
         const WritePolicy& policy = LoadWritePolicy())
      : doc_(doc), scope_(scope), codecs_(codecs), policy_(policy), refused_above_(doc.Root()),
        no_data_above_(doc.Root()) {}

  // Writes value by rule at node (depth: rule level, path: data path).
  base::Status ApplyAt(html::Node* node, const Value& rule, const Value& value, int depth, DataPath& path);

  // The map told of every change from now on (may be null).
  void set_splice_map(SpliceMap* map) { splice_ = map; }

  const std::vector<Refusal>& Refusals() const { return refusals_; }
  const NodeSet& Changed() const { return changed_; }
  const NodeSet& Cloned() const { return cloned_; }
  // What the write wants its caller to know (a list matched by position).
  const std::vector<std::string>& Notes() const { return notes_; }
  // True while the write only moved elements within their parent, removed
  // nodes and replaced the text of elements other than scripts: such a
  // write can bring no code that the page did not hold before (every
  // element left keeps its attributes and its ancestors). Cloning, setting
  // or removing an attribute, a script's text, a codec's write or a move to
  // another parent clears it.
  bool CodeNeutral() const { return code_neutral_; }

 private:
  base::Status ApplyScalar(html::Node* node, std::string_view rule, const Value& value, int depth, DataPath& path);
  void SetText(html::Node* el, const Value& value);
  void ReplaceText(html::Node* el, std::string_view text);
  base::Status WritePropOrAttr(html::Node* el, std::string_view name, const Value& value);
  void WriteCustomProperty(html::Node* el, std::string_view name, std::string_view text);
  bool PropMatches(html::Node* el, std::string_view name, const Value& w);
  void SetProp(html::Node* el, std::string_view name, const Value& w);

  bool Refuse(const html::Node* n, std::string reason);
  // Tells the splice map that n's own markup is about to change.
  // Tells the finders that the attribute `name` of an element is written.
  void NoteAttribute(std::string_view name);
  // Tells both finders of a change (Finder::TreeChanged, MatchesChanged).
  void TreeChanged(bool scope_attribute = false) {
    finder_.TreeChanged(scope_attribute);
    templates_.TreeChanged(scope_attribute);
    templates_found_.clear();
  }
  void MatchesChanged() {
    finder_.MatchesChanged();
    templates_.MatchesChanged();
  }
  void Touch(const html::Node* n) {
    if (splice_ != nullptr && n != nullptr) splice_->Touch(n, cloned_, !code_neutral_);
  }
  // Called before node (and its subtree) leaves its place: taken out of the
  // tree or moved to another parent.
  void Leaving(const html::Node* node) {
    refused_above_.Forget(node);
    no_data_above_.Forget(node);
    if (splice_ != nullptr) splice_->Leaving(node);
  }
  // Called before a change of the tree the writer cannot follow (a codec's).
  void Rewriting() {
    refused_above_.Clear();
    no_data_above_.Clear();
    if (splice_ != nullptr) splice_->TreeRewritten();
  }
  // Called before a change that may bring code (see CodeNeutral).
  void MayBringCode() { code_neutral_ = false; }
  bool AllowTarget(html::Node* el);
  bool AllowText(html::Node* el);
  bool AllowAttr(html::Node* el, std::string_view name, const std::string* value);
  bool HoldsRulesTag(const html::Node* el);

  // Lists (list_write.cc).
  base::Status ListDiff(html::Node* ctx, const Value& selector, const Value* item_rule, const List& items, int depth,
                        DataPath& path);
  base::Result<html::Node*> FindFallbackTemplate(html::Node* ctx, std::string_view selector);
  void InsertAt(html::Node* parent, html::Node* row, size_t k);
  // As InsertAt(parent, row, last's counted position + 1) for a visible
  // element child last of parent and a row that has no parent, without
  // counting parent's children: the row goes before the next visible element
  // after last. has_no_data: parent has a no-data element child.
  void InsertAfter(html::Node* parent, const html::Node* last, html::Node* row, bool has_no_data);
  void Remove(html::Node* row);
  // Called before row is put in the tree or moved within its parent: a row
  // that carries a template (an element with cms-template) may come before
  // a template found earlier.
  void Placing(const html::Node* row);
  html::Node* CloneNode(const html::Node* n);
  size_t StripIds(html::Node* n, bool top);

  Document& doc_;
  const codeset::Scope& scope_;
  const Codecs* codecs_;
  const WritePolicy& policy_;
  // The nearest element at or above a node whose tag is not content, and
  // the nearest no-data region: learnt once per node for a page of any
  // depth.
  UpwardMemo refused_above_;
  UpwardMemo no_data_above_;
  // Told of every change the writer makes that can change what it finds.
  Finder finder_{FindOptions{.told_of_changes = true}};
  // The same, keeping template regions: where empty lists look for their
  // template.
  Finder templates_{FindOptions{.keep_templates = true, .told_of_changes = true}};
  // The first template match below an ancestor, by (selector, ancestor),
  // for selectors whose matches depend only on an element and its
  // ancestors: many empty lists that look up through the same ancestors
  // search once. Forgotten on every change that can make another element
  // the first (TreeChanged, an attribute written, Placing a template).
  std::map<std::pair<const void*, const html::Node*>, html::Node*> templates_found_;
  std::vector<Refusal> refusals_;
  NodeSet changed_;
  NodeSet cloned_;
  std::vector<std::string> notes_;
  SpliceMap* splice_ = nullptr;
  bool code_neutral_ = true;
};

// Rows and items left unmatched above which a list is matched by position.
inline constexpr size_t kMaxRowMatchPairs = 1000000;
// The reason of a refused text write to the document node of a page
// without a rules tag.
inline constexpr std::string_view kDocumentTextReason = "a text write here would replace the whole page";

// The name a refusal gives an element: <tag#id>, <tag> or <node>.
std::string RefusalTarget(const html::Node* n);
// Appends a mismatch for every place where value's shape differs from what
// the rule reads.
void ValidateShape(const Value& rule, const Value& value, DataPath& path, std::vector<Mismatch>* out);
// The type name of a value in a mismatch.
std::string_view ShapeName(const Value& v);

}  // namespace fernwick::dataapi
