#include "core/served/guard/derived.h"

#include <utility>

#include "core/history/loss_guard/island.h"
#include "lib/base/crypto.h"

namespace fernwick::servedguard {
namespace {

namespace dg = fernwick::dataguard;
using dataapi::Value;

}  // namespace

DerivedMemo::Entry* DerivedMemo::Find(const commits::PageIsland* island) {
  for (Entry& e : entries_)
    if (e.island.get() == island) return &e;
  return nullptr;
}

DerivedMemo::Entry& DerivedMemo::Slot(const IslandPtr& island) {
  if (Entry* e = Find(island.get())) return *e;
  entries_.push_back(Entry{island, nullptr, nullptr, nullptr, std::nullopt});
  while (entries_.size() > kDerivedEntries) entries_.pop_front();
  return entries_.back();
}

std::shared_ptr<const dg::TypedLeaves> DerivedMemo::LeavesOf(const IslandPtr& island) {
  if (!island || !island->v) return nullptr;
  const Value& value = *island->v;
  std::shared_ptr<const dg::TypedLeaves> earlier;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (Entry* e = Find(island.get()); e && e->leaves) return e->leaves;
    if (island->splice) {
      if (Entry* from = Find(island->from.lock().get()); from && from->leaves) earlier = from->leaves;
    }
  }
  const Value* list = earlier ? dg::SplicedList(value, island->splice->key) : nullptr;
  std::shared_ptr<const dg::TypedLeaves> leaves;
  if (list != nullptr) {
    leaves = dg::IndexTypedLeavesChanged(value, *list, *earlier, island->splice->at, island->splice->removed);
  } else {
    // The list a later read follows is indexed item by item, so that the
    // next island's index is made from this one.
    const Value* tracked = island->list_key.empty() ? nullptr : dg::SplicedList(value, island->list_key);
    leaves = dg::IndexTypedLeaves(value, tracked);
  }
  std::lock_guard<std::mutex> l(mu_);
  Slot(island).leaves = leaves;
  return leaves;
}

std::optional<DerivedMemo::Change> DerivedMemo::ChangeFrom(const IslandPtr& island, const IslandPtr& base) {
  if (!island || !base || !island->v || !base->v || !island->splice) return std::nullopt;
  if (island->from.lock() != base) return std::nullopt;
  const Value* after = dg::SplicedList(*island->v, island->splice->key);
  const Value* before = dg::SplicedList(*base->v, island->splice->key);
  if (after == nullptr || before == nullptr) return std::nullopt;
  Change out;
  out.splice = *island->splice;
  std::shared_ptr<dg::ListFacts> facts;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (Entry* e = Find(island.get()); e && e->facts) {
      out.facts = e->facts;
      return out;
    }
    // The earlier island's facts move on with the change.
    if (Entry* from = Find(base.get()); from && from->facts) facts = std::move(from->facts);
  }
  if (facts) {
    facts->Apply(before->list(), after->list(), out.splice);
  } else {
    facts = std::make_shared<dg::ListFacts>(after->list());
  }
  std::lock_guard<std::mutex> l(mu_);
  Slot(island).facts = facts;
  out.facts = std::move(facts);
  return out;
}

std::optional<dg::Baseline> DerivedMemo::BaselineOf(const IslandPtr& island, const IslandPtr& earlier,
                                                    std::string_view earlier_data, int64_t at, bool with_data) {
  {
    // A page-sized text is moved out, not copied.
    std::lock_guard<std::mutex> l(mu_);
    if (Entry* e = island ? Find(island.get()) : nullptr; e && e->made && (!with_data || !e->made->Data.empty())) {
      dg::Baseline b = std::move(*e->made);
      e->made.reset();
      b.At = at;
      return b;
    }
  }
  return Make(island, earlier, earlier_data, at, with_data);
}

void DerivedMemo::PrepareBaseline(const IslandPtr& island, const IslandPtr& earlier, std::string_view earlier_data,
                                  bool with_data) {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (Entry* e = island ? Find(island.get()) : nullptr; e && e->made) return;
  }
  auto b = Make(island, earlier, earlier_data, 0, with_data);
  if (!b) return;
  std::lock_guard<std::mutex> l(mu_);
  Slot(island).made = std::move(b);
}

std::optional<dg::Baseline> DerivedMemo::Make(const IslandPtr& island, const IslandPtr& earlier,
                                              std::string_view earlier_data, int64_t at, bool with_data) {
  if (!island || !island->v || !island->v->IsObject() || !dg::IsStoredIsland(*island->v)) return std::nullopt;
  const Value& stored = *island->v;
  std::shared_ptr<const dg::IslandWrites> prev;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (Entry* e = Find(earlier.get()); e && e->writes) prev = e->writes;
  }
  // The earlier text is copied from only when it is the one that write made.
  const bool prev_text = prev && prev->data_size > 0 && prev->data_size == earlier_data.size();
  auto next = std::make_shared<dg::IslandWrites>();
  dg::Reuse data;
  dg::Reuse digest;
  dg::Baseline b;
  if (prev_text && with_data) {
    data = dg::Reuse{prev->island.get(), earlier_data, &prev->data_pieces, nullptr};
    b.Data.reserve(earlier_data.size() + earlier_data.size() / 16);
  }
  if (prev) {
    digest = dg::Reuse{prev->island.get(), prev->digest, &prev->digest_pieces, nullptr};
    next->digest.reserve(prev->digest.size() + prev->digest.size() / 16);
  }
  data.record = &next->data_pieces;
  digest.record = &next->digest_pieces;
  if (with_data && !dg::WriteDataReusing(&b.Data, stored, data)) return std::nullopt;
  b.DataCompact = true;
  dg::WriteDigestReusing(&next->digest, stored, digest);
  b.Hash = base::Sha256Hex(next->digest);
  b.At = at;
  // The pieces are noted by the address of the lists in this very value.
  next->island = std::shared_ptr<const Value>(island, &*island->v);
  next->data_size = b.Data.size();
  std::lock_guard<std::mutex> l(mu_);
  Slot(island).writes = std::move(next);
  return b;
}

DerivedMemo& SharedDerived() {
  static DerivedMemo memo;
  return memo;
}

}  // namespace fernwick::servedguard
