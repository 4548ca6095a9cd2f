#include "core/data/rules/read_document.h"

#include <charconv>
#include <optional>
#include <utility>

#include "core/data/values/errors.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/find.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/rules/sheet_codec.h"
#include "core/data/sheets/cut.h"
#include "lib/base/needles.h"
#include "re2/re2.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kHoleAttr = "data-hole";
// Pages this large fail to parse (the parser's limit).
constexpr size_t kLargestParse = size_t{4} << 30;

// The selector part a sheet rule needs for its grids to be read from source.
const RE2& StandardSheetSelector() {
  static const RE2 re(R"re(^\[items\s*=\s*(?:sheets|"sheets"|'sheets')\]$)re");
  return re;
}

size_t CountGridOpens(std::string_view text) {
  size_t n = 0;
  for (size_t at = text.find(kGridOpen); at != std::string_view::npos; at = text.find(kGridOpen, at + 1)) ++n;
  return n;
}

// Every element below root (root included) in document order.
void EachNode(html::Node* n, const std::function<void(html::Node*)>& visit) {
  if (n->is_element()) visit(n);
  for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) EachNode(c, visit);
}

bool IsInside(const html::Node* n, const std::vector<html::Node*>& containers) {
  for (const html::Node* p = n; p != nullptr; p = p->parent()) {
    for (const html::Node* c : containers) {
      if (p == c) return true;
    }
  }
  return false;
}

// True when some top-level rule is not a codec rule.
bool HasOrdinaryRules(const Value& rules) {
  if (!rules.IsObject()) return true;
  for (const Member& m : rules.object().Members()) {
    if (!m.value.IsText()) return true;
    auto rule = CodecOf(m.value.text());
    if (!rule || !rule->is_codec) return true;
  }
  return false;
}

// True when the holes of the cut document can stand in for the grids.
bool HolesHoldForReading(Document& cut, const Value& rules, std::string_view marker, size_t holes) {
  if (!rules.IsObject()) return false;
  for (const Member& m : rules.object().Members()) {
    if (!m.value.IsText()) continue;
    auto rule = CodecOf(m.value.text());
    if (!rule) return false;
    if (!rule->is_codec) continue;
    if (rule->name != kSheetCodecName || !RE2::FullMatch(rule->selector, StandardSheetSelector())) return false;
  }
  if (!HolesHold(cut, rules, kSheetCodecName, marker, holes)) return false;
  std::vector<html::Node*> containers = CodecContainers(cut, rules, kSheetCodecName);
  size_t grids = 0;
  bool ok = true;
  EachNode(cut.Root(), [&](html::Node* n) {
    if (!ok || !n->IsHtml("table") || !n->HasAttribute("grid")) return;
    ++grids;
    html::Node* section = n->parent_element();
    ok = n->HasAttribute(kHoleAttr) && section != nullptr && section->IsHtml("section") &&
         section->HasAttribute("item");
    if (!ok) return;
    html::Node* container = section->parent();
    ok = false;
    for (html::Node* c : containers) ok = ok || c == container;
  });
  return ok && grids == holes;
}

// The region function of a cut read: a hole's source bytes in the page.
RegionFunc RegionBytes(std::string_view page, std::string marker, std::vector<gridcodec::Region> regions) {
  return [page, marker = std::move(marker), regions = std::move(regions)](const html::Node* el, std::string* out) {
    const std::string* hole = el->GetAttribute(kHoleAttr);
    if (hole == nullptr || hole->size() <= marker.size() + 1 || !hole->starts_with(marker) ||
        (*hole)[marker.size()] != '-') {
      return false;
    }
    std::string_view digits = std::string_view(*hole).substr(marker.size() + 1);
    size_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n >= regions.size()) return false;
    *out = std::string(page.substr(regions[n].Start, regions[n].End - regions[n].Start));
    return true;
  };
}

base::Result<Value> ExtractKey(Document& doc, const Member& m, const ExtractOptions& options) {
  Object one;
  one.Define(m.key, m.value);
  return ExtractWith(doc, Value(std::move(one)), options);
}

// Reads the data from the cut document (codec keys) and the full one (the rest).
base::Result<Value> ExtractReadData(Document& cut, Document& full, const RulesTag& tag, const ExtractOptions& base_options,
                                    Object* codec_keys) {
  const Value& rules = tag.rules;
  ExtractOptions options = base_options;
  options.version = tag.version;
  if (!rules.IsObject() || (&cut == &full && codec_keys == nullptr)) return ExtractWith(cut, rules, options);
  Object data;
  if (codec_keys != nullptr) {
    Object ordinary;
    std::vector<const Member*> codec_members;
    for (const Member& m : rules.object().Members()) {
      bool is_codec = false;
      if (m.value.IsText()) {
        CodecRule rule = TRY(CodecOf(m.value.text()));
        is_codec = rule.is_codec;
        if (is_codec) codec_keys->Define(m.key, Value(rule.name));
      }
      if (is_codec) {
        codec_members.push_back(&m);
      } else {
        ordinary.Define(m.key, m.value);
      }
    }
    if (codec_members.empty()) return ExtractWith(cut, rules, options);
    Value got = TRY(ExtractWith(full, Value(std::move(ordinary)), options));
    if (got.IsObject()) data = std::move(got.object());
    for (const Member* m : codec_members) {
      auto one = ExtractKey(cut, *m, options);
      if (!one || !one->IsObject()) continue;
      if (const Value* v = one->object().Get(m->key)) data.Define(m->key, *v);
    }
    return Value(std::move(data));
  }
  TRY(CheckCodecRules(rules, tag.version, options.codecs));
  for (const Member& m : rules.object().Members()) {
    bool is_codec = false;
    if (m.value.IsText()) {
      auto rule = CodecOf(m.value.text());
      is_codec = rule && rule->is_codec;
    }
    Value one = TRY(ExtractKey(is_codec ? cut : full, m, options));
    if (!one.IsObject()) continue;
    if (const Value* v = one.object().Get(m.key)) data.Define(m.key, *v);
  }
  return Value(std::move(data));
}

}  // namespace

std::vector<html::Node*> CodecContainers(Document& doc, const Value& rules, std::string_view codec) {
  std::vector<html::Node*> out;
  if (!rules.IsObject()) return out;
  for (size_t i : rules.object().Order()) {
    const Value& v = rules.object().Members()[i].value;
    if (!v.IsText()) continue;
    auto rule = CodecOf(v.text());
    if (!rule || !rule->is_codec || rule->name != codec) continue;
    if (rule->selector.empty()) {
      out.push_back(doc.Root());
      continue;
    }
    auto found = Find(doc.Root(), rule->selector);
    if (found && !found->empty()) out.push_back(found->front());
  }
  return out;
}

bool HolesHold(Document& doc, const Value& rules, std::string_view codec, std::string_view marker, size_t holes) {
  std::vector<html::Node*> tables;
  EachNode(doc.Root(), [&](html::Node* n) {
    if (n->IsHtml("table") && n->HasAttribute(kHoleAttr)) tables.push_back(n);
  });
  if (tables.size() != holes) return false;
  std::vector<html::Node*> containers = CodecContainers(doc, rules, codec);
  if (containers.empty()) return false;
  for (size_t i = 0; i < tables.size(); ++i) {
    std::string want = std::string(marker) + "-" + std::to_string(i);
    if (*tables[i]->GetAttribute(kHoleAttr) != want || !IsInside(tables[i], containers)) return false;
  }
  return true;
}

static_assert(kRulesNameTail == kRulesNameAttr.substr(3));

PageLook LookThrough(std::string_view page) {
  static const base::NeedleSet kNeedles({{kGridOpen, false}, {kRulesNameTail, true}});
  const uint64_t found = kNeedles.Find(page);
  return PageLook{(found & 1) != 0, (found & 2) != 0};
}

base::NeedleSet LookNeedles(std::initializer_list<std::string_view> also) {
  std::vector<base::Needle> n = {{kGridOpen, false}, {kRulesNameTail, true}};
  for (std::string_view a : also) n.push_back({a, false});
  return base::NeedleSet(std::move(n));
}

PageLook LookThrough(std::string_view page, const base::NeedleSet& needles, uint64_t* found_also) {
  const uint64_t found = needles.Find(page);
  *found_also = found >> 2;
  return PageLook{(found & 1) != 0, (found & 2) != 0};
}

bool MayHoldRulesTag(std::string_view page) { return LookThrough(page).rules_name; }

namespace {

// ReadDocument, from parsed when given (looked: the page's LookThrough,
// when known).
base::Result<ReadResult> Read(std::string_view page, const ReadOptions& options, Document* parsed,
                              const PageLook* looked = nullptr) {
  const Codecs& codecs = options.codecs != nullptr ? *options.codecs : DefaultCodecs();
  page = StripByteOrderMark(page);
  std::string_view token = options.token.empty() ? kApiRulesToken : std::string_view(options.token);
  ExtractOptions extract;
  extract.codecs = &codecs;
  extract.query = options.query;
  extract.view = options.view;

  // Grids are cut out only from a page that holds one (the same search the
  // cut makes first).
  // Block-wise: a page's many "<" make a search led by its first byte slow.
  // (A tree that knows whether its bytes hold a grid is not looked through
  // again: the rules name is asked for only without a tree.)
  const std::optional<bool> known = parsed != nullptr ? parsed->GridsIn(page.size()) : std::nullopt;
  const PageLook look = known ? PageLook{*known, true} : looked ? *looked : LookThrough(page);
  if (parsed != nullptr && !known) parsed->SetGridsIn(page.size(), look.grids);
  const bool grids = look.grids;
  auto sheet = codecs.find(kSheetCodecName);
  if (grids && sheet != codecs.end() && sheet->second == BuiltinSheetCodec()) {
    std::string marker = gridcodec::HoleMarker(page);
    gridcodec::CutResult cut = TRY(gridcodec::CutGrids(page, marker));
    if (!cut.Regions.empty()) {
      Document cut_doc = TRY(ParseBytes(cut.Text));
      std::optional<RulesTag> tag = TRY(FindRulesIn(cut_doc, token));
      size_t opens = CountGridOpens(cut.Text);
      bool fast = cut.Regions.size() == opens;
      if (!tag) return ReadResult{Value(), "", fast, false};
      if (HolesHoldForReading(cut_doc, tag->rules, marker, cut.Regions.size())) {
        extract.region = RegionBytes(page, marker, cut.Regions);
        Value data;
        if (HasOrdinaryRules(tag->rules)) {
          Document full = TRY(ParseBytes(page));
          data = TRY(ExtractReadData(cut_doc, full, *tag, extract, options.codec_keys));
        } else {
          data = TRY(ExtractReadData(cut_doc, cut_doc, *tag, extract, options.codec_keys));
        }
        return ReadResult{std::move(data), tag->version, fast, true};
      }
    }
  }

  bool fast = !grids;
  // A page without a rules tag is known without parsing it.
  if (fast && parsed == nullptr && ValidRulesToken(token) && page.size() < kLargestParse && !look.rules_name) {
    return ReadResult{Value(), "", fast, false};
  }
  std::optional<Document> own;
  if (parsed == nullptr || !fast) own.emplace(TRY(ParseBytes(page)));
  Document& doc = own ? *own : *parsed;
  std::optional<RulesTag> tag = TRY(FindRulesIn(doc, token));
  if (!tag) return ReadResult{Value(), "", fast, false};
  Value data = TRY(ExtractReadData(doc, doc, *tag, extract, options.codec_keys));
  return ReadResult{std::move(data), tag->version, fast, true};
}

}  // namespace

base::Result<ReadResult> ReadDocument(std::string_view page, const ReadOptions& options) {
  return Read(page, options, nullptr);
}

base::Result<ReadResult> ReadDocument(std::string_view page, const ReadOptions& options, Document& parsed) {
  return Read(page, options, &parsed);
}

namespace {

base::Result<GuardRead> GuardReadOf(std::string_view page, Document* parsed, const PageLook* looked = nullptr) {
  GuardRead out;
  ReadOptions options;
  options.token = std::string(kApiRulesToken);
  options.view = std::string(kDigestView);
  options.codec_keys = &out.codec_keys;
  out.result = TRY(Read(page, options, parsed, looked));
  return out;
}

}  // namespace

base::Result<GuardRead> ReadGuardDocument(std::string_view page) { return GuardReadOf(page, nullptr); }

base::Result<GuardRead> ReadGuardDocument(std::string_view page, Document& parsed) {
  return GuardReadOf(page, &parsed);
}

base::Result<GuardRead> ReadGuardDocument(std::string_view page, const PageLook& look) {
  return GuardReadOf(page, nullptr, &look);
}

}  // namespace fernwick::dataapi
