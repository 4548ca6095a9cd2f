// Reading a page's island and bringing islands into the stored form.
#include "core/history/loss_guard/island.h"

#include <algorithm>

#include "core/data/rules/changed_read.h"
#include "core/data/rules/read_document.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/admission/page_tag.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Object;
using dataapi::Value;


// v with every text that holds "merge=" replaced by its stored form.
Value StripPageState(const Value& v) {
  if (v.IsText()) {
    if (v.text().find(kMergeMarker) == std::string::npos) return v;
    return Value(StoredPage(v.text()));
  }
  if (v.IsList()) {
    dataapi::List out;
    out.reserve(v.list().size());
    for (const Value& e : v.list()) out.push_back(StripPageState(e));
    return Value(std::move(out));
  }
  if (v.IsObject()) {
    Object out;
    const auto& members = v.object().Members();
    for (size_t i : v.object().Order()) out.Define(members[i].key, StripPageState(members[i].value));
    return Value(std::move(out));
  }
  return v;
}

bool IsStoredForm(const Value& island) {
  const Value* form = island.object().Get(kFormKey);
  return form != nullptr && form->IsText() && form->text() == kStoredForm;
}

}  // namespace

namespace {

// Whether the page's stored form differs from its bytes.
bool HasPageState(std::string_view page) {
  return page.find(kMergeMarker) != std::string_view::npos && !pageadmission::PageRev(page).empty();
}

}  // namespace

std::string StoredPage(std::string_view page) {
  if (HasPageState(page)) return pageadmission::StripPageTag(page);
  return std::string(page);
}

std::optional<Value> IslandOfGuardRead(dataapi::GuardRead read) {
  if (!read.result.Found || read.result.Data.IsNull()) return std::nullopt;
  Object island;
  island.Define(kIslandDataKey, std::move(read.result.Data));
  if (read.codec_keys.Len() > 0) {
    Object codecs;
    codecs.Define(kIslandDataKey, Value(std::move(read.codec_keys)));
    island.Define(kCodecsKey, Value(std::move(codecs)));
  }
  island.Define(kFormKey, Value(kStoredForm));
  return Value(std::move(island));
}

base::Result<std::optional<Value>> ExtractIsland(std::string_view page) {
  // Most pages are their own stored form and are read without a copy.
  std::optional<std::string> stripped;
  if (HasPageState(page)) stripped = pageadmission::StripPageTag(page);
  return IslandOfGuardRead(TRY(dataapi::ReadGuardDocument(stripped ? std::string_view(*stripped) : page)));
}

RecordedIsland ExtractIslandRecorded(std::string_view page) {
  // The look for the page-state marker is the read's own look.
  static const base::NeedleSet kLook = dataapi::LookNeedles({kMergeMarker});
  uint64_t merge = 0;
  const dataapi::PageLook look = dataapi::LookThrough(page, kLook, &merge);
  return ExtractIslandRecorded(page, look, merge != 0);
}

RecordedIsland ExtractIslandRecorded(std::string_view page, const dataapi::PageLook& look, bool merge) {
  // A page that may carry page state is read as ExtractIsland reads it,
  // without a record.
  if (merge) return RecordedIsland{ExtractIsland(page), nullptr};
  auto read = dataapi::ReadGuardDocumentRecorded(page, look);
  if (!read) return RecordedIsland{base::Fail(std::move(read).error()), nullptr};
  std::shared_ptr<const dataapi::ListRecord> record = std::move(read->record);
  return RecordedIsland{IslandOfGuardRead(std::move(read->read)), std::move(record)};
}

std::optional<ChangedIsland> ExtractIslandChanged(const dataapi::ListRecord& record, std::string_view before,
                                                  const Value& before_island, std::string_view page) {
  if (!before_island.IsObject() || before_island.object().Get(kCodecsKey) != nullptr) return std::nullopt;
  const Value* data = before_island.object().Get(kIslandDataKey);
  if (data == nullptr) return std::nullopt;
  auto change = dataapi::ReadChangedList(record, before, *data, page);
  // The earlier page held no page state, so the new one holds none unless
  // the stretch read brought it.
  if (!change || page.substr(change->stretch_begin, change->stretch_end - change->stretch_begin).find(kMergeMarker) !=
                     std::string_view::npos) {
    return std::nullopt;
  }
  ChangedIsland out;
  out.island = before_island;
  out.island.object().Define(kIslandDataKey, std::move(change->data));
  out.splice = ListSplice{std::move(change->key), change->at, change->removed, change->added};
  out.record = std::move(change->record);
  return out;
}

Value StoredIsland(const Value& v) {
  if (!v.IsObject()) return v;
  Object out;
  const auto& members = v.object().Members();
  for (size_t i : v.object().Order()) out.Define(members[i].key, members[i].value);
  out.Define(kFormKey, Value(kStoredForm));
  return Value(std::move(out));
}

bool IsStoredIsland(const Value& v) {
  if (!v.IsObject()) return true;
  if (!IsStoredForm(v)) return false;
  const auto& members = v.object().Members();
  return std::none_of(members.begin(), members.end(), [](const dataapi::Member& m) { return dataapi::IsArrayIndex(m.key); });
}

std::optional<Value> NormalizeComposedBaseline(const Value& island, std::string_view page) {
  if (!island.IsObject() || IsStoredForm(island)) return std::nullopt;
  if (pageadmission::PageRev(page).empty()) return std::nullopt;
  Value out = StripPageState(island);
  out.object().Define(kFormKey, Value(kStoredForm));
  return out;
}

bool NamesExactVersion(std::string_view if_match) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t first = if_match.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return false;
  std::string_view v = if_match.substr(first, if_match.find_last_not_of(kSpace) - first + 1);
  if (v == "*" || v.starts_with("W/")) return false;
  return v.find(',') == std::string_view::npos;
}

}  // namespace fernwick::dataguard
