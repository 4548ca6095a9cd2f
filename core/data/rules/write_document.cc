#include "core/data/rules/write_document.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/data/rules/computed.h"
#include "core/data/rules/document.h"
#include "core/data/values/errors.h"
#include "core/data/rules/field_parse.h"
#include "core/data/rules/find.h"
#include "core/data/rules/read_document.h"
#include "core/data/rules/rule_split.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/rules/serialize.h"
#include "core/data/rules/splice.h"
#include "core/data/rules/sheet_codec.h"
#include "core/data/rules/stale_mark.h"
#include "core/data/rules/tree_memo.h"
#include "core/data/rules/writer.h"
#include "lib/base/large_buffers.h"

namespace fernwick::dataapi {

namespace {

// The largest page whose whole tree a write keeps for the next (tree_memo.h).
constexpr size_t kMemoWholeTree = size_t{1} << 20;

constexpr std::string_view kBadRulesText = "Invalid extraction rules: expected a selector, array, or object.";

struct Rules {
  Value rules;
  std::string version;
};
using RulesResolver = std::function<base::Result<Rules>(Document&)>;
using PageParser = std::function<base::Result<Document>(std::string_view)>;

void CheckKeys(const Value& rules, const Value& data, DataPath& path, std::vector<std::string>* unknown) {
  if (rules.IsList() && data.IsList()) {
    if (rules.list().size() < 2 || !rules.list()[1].IsObject()) return;
    for (size_t i = 0; i < data.list().size(); ++i) {
      path.emplace_back(static_cast<int64_t>(i));
      CheckKeys(rules.list()[1], data.list()[i], path, unknown);
      path.pop_back();
    }
  } else if (rules.IsObject() && data.IsObject()) {
    const Object& members = data.object();
    for (size_t i : members.Order()) {
      const Member& m = members.Members()[i];
      path.emplace_back(m.key);
      if (const Value* rule = rules.object().Get(m.key)) {
        CheckKeys(*rule, m.value, path, unknown);
      } else {
        unknown->push_back(LabelPath(path));
      }
      path.pop_back();
    }
  }
}

base::Status CheckTargets(html::Node* root, const Value& rules, const Value& data, DataPath& path,
                          std::vector<Unmatched>* unmatched) {
  if (data.IsMissing() || rules.IsNull()) return base::Ok();
  if (rules.IsObject()) {
    if (!data.IsObject()) return base::Ok();
    for (const std::string& key : rules.object().Keys()) {
      const Value* sub = data.object().Get(key);
      path.emplace_back(key);
      base::Status st = CheckTargets(root, *rules.object().Get(key), sub ? *sub : MissingValue(), path, unmatched);
      path.pop_back();
      TRY(st);
    }
    return base::Ok();
  }
  if (!rules.IsText()) return base::Ok();
  std::string_view rule = rules.text();
  if (rule.ends_with("[]") || rule == "." || rule.starts_with("@")) return base::Ok();
  std::string selector = SplitRule(rule).selector;
  if (selector.empty()) return base::Ok();
  // Whether anything matches: the first match will do.
  Finder finder;
  html::Node* found = TRY(finder.First(root, selector));
  if (found == nullptr) unmatched->push_back(Unmatched{LabelPath(path), selector});
  return base::Ok();
}

// keep_code: take the code of every changed region before it changes, even
// while the write looks as if it could bring none.
// reuse: see WriteOptions.
base::Result<WriteResult> Write(std::string_view page, const Value& given, const RulesResolver& resolve,
                                const PageParser& parse, WriteDetails* details, const WriteOptions& options,
                                bool keep_code = false) {
  std::string* reuse = options.reuse;
  WriteDetails local;
  WriteDetails& d = details != nullptr ? *details : local;
  bool bom = page.starts_with(kByteOrderMark);
  std::string_view body = bom ? page.substr(kByteOrderMark.size()) : page;
  // The parse sets one mark aside itself; its spans count within body.
  auto tree = std::make_shared<Document>(TRY(parse(page)));
  Document& doc = *tree;
  Rules rules = TRY(resolve(doc));
  const Codecs& codecs = DefaultCodecs();
  TRY(CheckCodecRules(rules.rules, rules.version, &codecs));
  Value data = WithoutMeta(rules.rules, given);

  DataPath path;
  CheckKeys(rules.rules, data, path, &d.unknown_keys);
  TRY(CheckTargets(doc.Root(), rules.rules, data, path, &d.unmatched));
  if (!d.unknown_keys.empty() || !d.unmatched.empty()) {
    return base::Fail(WriteRejected(d.unknown_keys.size(), d.unmatched.size()));
  }
  ValidateShape(rules.rules, data, path, &d.mismatches);
  if (!d.mismatches.empty()) return base::Fail(ShapeMismatch(d.mismatches.size()));

  // A page that may widen what counts as code (a Quarl mount or an `.exec`
  // reference anywhere) is judged on its whole tree.
  // (A tree kept from the last write knows it of its bytes.)
  const std::optional<bool> widens = doc.MayWidenIn(body.size());
  const bool may_widen = widens ? *widens : options.may_widen ? options.may_widen() : codeset::Scope::MayWiden(body);
  if (!widens) doc.SetMayWidenIn(body.size(), may_widen);
  if (doc.Tree().partial() && may_widen) return Write(page, given, resolve, ParseBytes, details, options, keep_code);
  const codeset::Scope scope(doc.Root(), may_widen);
  SpliceMap splice(doc, body, scope);
  if (keep_code) splice.set_keep_code();
  if (options.before_change) options.before_change(doc);
  Writer writer(doc, scope, &codecs);
  writer.set_splice_map(&splice);
  TRY(writer.ApplyAt(doc.Root(), rules.rules, data, 0, path));
  d.refusals = writer.Refusals();
  if (!d.refusals.empty()) return base::Fail(WriteRefused(d.refusals.size()));
  // Regions taken while the write could bring no code kept none; when it
  // went on to something that may bring code, their code before the write
  // is gone: the write starts again, keeping it.
  if (!writer.CodeNeutral() && splice.Deferred()) {
    d = WriteDetails{};
    return Write(page, given, resolve, parse, details, options, true);
  }

  WriteResult result;
  result.Tree = tree;
  result.Notes = writer.Notes();
  if (writer.Changed().empty()) {
    result.HTML = std::string(page);
    result.Spliced = true;
    result.Stale = ComputedIn(doc.Root(), rules.rules, true);
    return result;
  }
  // Values only ever change content; should a write still bring code that
  // the page did not hold before, it is refused rather than saved. Code
  // anywhere on the page counts, so a field write's partial tree cannot
  // judge it: the write starts again on the whole tree.
  std::vector<codeset::CodePart> new_code;
  if (!writer.CodeNeutral()) new_code = splice.NewCode();
  if (!new_code.empty() && doc.Tree().partial()) return Write(page, given, resolve, ParseBytes, details, options, keep_code);
  for (const codeset::CodePart& part : new_code) {
    d.refusals.push_back(Refusal{RefusalTarget(part.element), std::string(kCodeChangeReason)});
  }
  if (!d.refusals.empty()) return base::Fail(WriteRefused(d.refusals.size()));

  const size_t shift = bom ? kByteOrderMark.size() : 0;
  std::optional<std::vector<SpliceEdit>> edits = splice.Edits(writer.Changed());
  // A page that is not spliced is rendered whole, which a partial tree
  // cannot do (it holds the page's first nodes only): the write starts
  // again on the whole tree.
  if (!edits && doc.Tree().partial()) return Write(page, given, resolve, ParseBytes, details, options, keep_code);
  const size_t page_size = page.size();
  if (edits && edits->size() == 1 && reuse != nullptr && reuse->data() == page.data() && reuse->size() == page.size()) {
    // One range: replaced in the caller's string, whose bytes move only
    // after it.
    SpliceEdit& e = edits->front();
    result.Changed = body.substr(e.start, e.end - e.start) != e.text;
    reuse->replace(e.start + shift, e.end - e.start, e.text);
    result.Edits.push_back(SpliceEdit{e.start + shift, e.end + shift, std::move(e.text)});
    result.HTML = std::move(*reuse);
    result.Spliced = true;
    if (shift == 0) CarryLooksOver(doc, page_size, result.HTML, result.Edits);
    // page and body are gone with the caller's string.
    page = {};
    body = {};
  } else if (edits) {
    size_t grow = 0;
    for (const SpliceEdit& e : *edits) grow += e.text.size();
    if (options.buffer_ahead) {
      if (std::string made = options.buffer_ahead(); made.capacity() >= page.size() + grow) {
        made.clear();
        result.HTML = std::move(made);
      }
    }
    base::ReserveLarge(result.HTML, page.size() + grow);
    result.HTML.append(page.substr(0, shift));
    size_t at = 0;
    for (SpliceEdit& e : *edits) {
      result.HTML.append(body.substr(at, e.start - at)).append(e.text);
      at = e.end;
      result.Edits.push_back(SpliceEdit{e.start + shift, e.end + shift, std::move(e.text)});
    }
    result.HTML.append(body.substr(at));
    result.Spliced = true;
    if (shift == 0) CarryLooksOver(doc, page_size, result.HTML, result.Edits);
    result.Changed = result.HTML != page;
  }
  // (Only a splice of a page without a byte-order mark is followed.)
  if (!edits || shift != 0) doc.ForgetLooks();
  if (!edits) {
    result.HTML = std::string(page.substr(0, shift)) + OuterHTML(doc, doc.Root());
    result.Changed = result.HTML != page;
    if (result.Changed) result.Edits.push_back(SpliceEdit{0, page.size(), result.HTML});
  }

  result.Stale = ComputedIn(doc.Root(), rules.rules, true);
  if (result.Changed && result.Stale && ComputedIn(doc.Root(), rules.rules, false)) {
    std::string marked = WithStaleMark(std::string_view(result.HTML).substr(shift));
    if (marked.size() != result.HTML.size() - shift) {
      // Every path above began the text with the page's own prefix.
      result.HTML.resize(shift);
      result.HTML += marked;
      doc.ForgetLooks();
      result.Edits = {SpliceEdit{0, page_size, result.HTML}};
    }
  }
  return result;
}

}  // namespace

base::Result<WriteResult> WriteDocument(std::string_view page, const Value& data, std::string_view token,
                                        WriteDetails* details, WriteOptions options) {
  std::string tok = token.empty() ? std::string(kApiRulesToken) : std::string(token);
  // A kept tree serves only writes by the same rules tag token.
  const std::string memo_key = options.memo_key.empty() ? "" : options.memo_key + "\n" + tok;
  // The tree the last write under this name left, when page is its bytes.
  std::shared_ptr<Document> kept = memo_key.empty() ? nullptr : SharedTreeMemo().Take(memo_key, page);
  auto written = Write(
      page, data,
      [&](Document& doc) -> base::Result<Rules> {
        std::optional<RulesTag> tag = TRY(FindRulesIn(doc, tok));
        if (!tag) return base::Fail(NoRulesTag(tok));
        return Rules{tag->rules, tag->version};
      },
      [&](std::string_view p) -> base::Result<Document> {
        if (kept) {
          Document tree = std::move(*kept);
          kept.reset();
          return tree;
        }
        if (options.whole_tree) return ParseBytes(p);
        return ParseForFieldsByTag(p, tok, options.plain_input, options.unchanged_before);
      },
      details, options);
  if (memo_key.empty()) return written;
  // The next write of what this one left starts from its tree: a plain
  // page's write whose regions were spliced as they stand, and whose tree
  // is a field write's partial one or that of a page of at most
  // kMemoWholeTree bytes (whole trees of large pages are not held).
  const bool small_or_partial =
      written && written->Tree && (written->Tree->Tree().partial() || written->HTML.size() <= kMemoWholeTree);
  const bool keeps = small_or_partial && written->Spliced && !written->Stale && written->Notes.empty() &&
                     written->Tree->Tree().plain() && !written->HTML.starts_with(kByteOrderMark) &&
                     MoveSpans(*written->Tree, written->Edits, written->HTML);
  if (keeps && options.keep_tree_later) {
    written->KeepAs = memo_key;
  } else if (keeps) {
    SharedTreeMemo().Keep(memo_key, written->HTML, written->Tree);
  } else {
    SharedTreeMemo().Drop(memo_key);
  }
  return written;
}

void CarryLooksOver(Document& doc, size_t before, std::string_view after, const std::vector<SpliceEdit>& edits) {
  const std::optional<bool> grids = doc.GridsIn(before), widens = doc.MayWidenIn(before);
  doc.ForgetLooks();
  // Only what was looked for and not found is carried over.
  bool grids_near = grids != std::optional<bool>(false);
  bool widens_near = widens != std::optional<bool>(false);
  if (grids_near && widens_near) return;
  static const size_t widen_reach = codeset::Scope::MayWidenReach() - 1;
  const auto stretches = AroundEdits(after, edits, std::max(kGridOpen.size() - 1, widen_reach));
  if (!stretches) return;
  for (std::string_view near : *stretches) {
    grids_near = grids_near || near.find(kGridOpen) != std::string_view::npos;
    widens_near = widens_near || codeset::Scope::MayWiden(near);
  }
  if (grids == std::optional<bool>(false)) doc.SetGridsIn(after.size(), grids_near);
  if (widens == std::optional<bool>(false)) doc.SetMayWidenIn(after.size(), widens_near);
}

void KeepWrittenTree(const std::string& keep_as, std::shared_ptr<const std::string> page,
                     std::shared_ptr<Document> tree) {
  if (keep_as.empty() || !page || !tree) return;
  SharedTreeMemo().Keep(keep_as, std::move(page), std::move(tree));
}

base::Result<WriteResult> WriteDocumentWithRules(std::string_view page, const Value& data, const Value& rules,
                                                 WriteDetails* details, WriteOptions options) {
  if (!rules.IsList() && !rules.IsObject() && !rules.IsText()) {
    return base::Fail(RulesParseError(std::string(kBadRulesText)));
  }
  return Write(
      page, data, [&](Document&) -> base::Result<Rules> { return Rules{rules, "1"}; },
      [&](std::string_view p) { return options.whole_tree ? ParseBytes(p) : ParseForFields(p, rules); }, details,
      options);
}

}  // namespace fernwick::dataapi
