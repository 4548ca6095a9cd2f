// Writing an island as a baseline: its JSON text (the baseline's data) and
// the digest text its islandHash is taken of. From one save of a page to
// the next most elements of the page's lists stay as they were, so a write
// remembers where it put the elements of each long list (IslandWrites), and
// the next write copies the text of every element that is the same value as
// its counterpart in the island written before, instead of writing it again.
// The texts are byte for byte those of MarshalTo and StableDigest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::dataguard {

// Lists shorter than this are written afresh every time.
inline constexpr size_t kMinRememberedList = 16;

// Where one element of a list was written in a text.
struct TextPiece {
  uint32_t off = 0;
  uint32_t len = 0;
};

// Where the elements of the long lists of an island were written, by the
// list's address in that island.
class ListPieces {
 public:
  const std::vector<TextPiece>* Find(const dataapi::Value* list) const;
  void Add(const dataapi::Value* list, std::vector<TextPiece> pieces);
  size_t Bytes() const { return bytes_; }

 private:
  std::unordered_map<const dataapi::Value*, std::vector<TextPiece>> lists_;
  size_t bytes_ = 0;
};

// An earlier write that a new one may copy from, and where the new write
// notes its own pieces (both optional).
struct Reuse {
  const dataapi::Value* old = nullptr;  // the island written before
  std::string_view text;                // its text
  const ListPieces* pieces = nullptr;   // where its lists' elements are in text
  ListPieces* record = nullptr;         // the new write's pieces
};

// Whether a and b are written as the same text: the same kinds, numbers
// with the same bits and number text, texts with the same bytes, members in
// the same order.
bool SameWritten(const dataapi::Value& a, const dataapi::Value& b);

// The elements of list now, whose counterpart in the earlier island is old
// (null: none), as "[" elements joined by "," "]". An element that is the
// same value as the element aligned with it in old is copied from r.text;
// others are written by write(element, aligned old element or null). Lists
// of at least kMinRememberedList elements note their pieces in r.record.
template <typename Write>
base::Status WriteListReusing(std::string* out, const dataapi::Value& now, const dataapi::Value* old, const Reuse& r,
                              Write&& write);

// The JSON text of the island as MarshalTo writes it with HTML escaping
// (the baseline's data), reusing r.
base::Status WriteDataReusing(std::string* out, const dataapi::Value& island, const Reuse& r);
// StableDigest of IslandData(island) (islandHash's input), reusing r.
void WriteDigestReusing(std::string* out, const dataapi::Value& island, const Reuse& r);

// What the write of a page's baseline leaves for the next one.
struct IslandWrites {
  std::shared_ptr<const dataapi::Value> island;  // the island written (its lists are the pieces' keys)
  std::string digest;                            // its digest text
  ListPieces digest_pieces;
  size_t data_size = 0;  // the size of its JSON text, which the baseline keeps
  ListPieces data_pieces;
  size_t Bytes() const { return digest.size() + digest_pieces.Bytes() + data_pieces.Bytes(); }
};

// ---- implementation of the template ----

namespace island_writes_internal {
// Whether old[j] exists and is written as e.
inline bool Matches(const dataapi::List* old, size_t j, const dataapi::Value& e) {
  return old != nullptr && j < old->size() && SameWritten((*old)[j], e);
}
}  // namespace island_writes_internal

template <typename Write>
base::Status WriteListReusing(std::string* out, const dataapi::Value& now, const dataapi::Value* old, const Reuse& r,
                              Write&& write) {
  using island_writes_internal::Matches;
  const dataapi::List& list = now.list();
  const dataapi::List* old_list = old != nullptr && old->IsList() ? &old->list() : nullptr;
  const std::vector<TextPiece>* old_pieces =
      old_list != nullptr && r.pieces != nullptr ? r.pieces->Find(old) : nullptr;
  if (old_pieces != nullptr && old_pieces->size() != old_list->size()) old_pieces = nullptr;
  const bool note = r.record != nullptr && list.size() >= kMinRememberedList;
  std::vector<TextPiece> pieces;
  if (note) pieces.reserve(list.size());
  // Elements are aligned by position, following one removal or insertion
  // at a time: old index = new index + shift.
  int64_t shift = 0;
  out->push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out->push_back(',');
    const size_t start = out->size();
    const dataapi::Value& e = list[i];
    const dataapi::Value* aligned = nullptr;
    bool same = false;
    if (old_list != nullptr) {
      const int64_t j = static_cast<int64_t>(i) + shift;
      if (j >= 0 && Matches(old_list, static_cast<size_t>(j), e)) {
        same = true;
      } else if (j + 1 >= 0 && Matches(old_list, static_cast<size_t>(j + 1), e)) {
        shift += 1;
        same = true;
      } else if (j - 1 >= 0 && Matches(old_list, static_cast<size_t>(j - 1), e)) {
        shift -= 1;
        same = true;
      }
      const int64_t at = static_cast<int64_t>(i) + shift;
      if (at >= 0 && static_cast<size_t>(at) < old_list->size()) aligned = &(*old_list)[static_cast<size_t>(at)];
    }
    if (same && old_pieces != nullptr) {
      const TextPiece& p = (*old_pieces)[static_cast<size_t>(static_cast<int64_t>(i) + shift)];
      if (static_cast<size_t>(p.off) + p.len <= r.text.size()) {
        out->append(r.text.substr(p.off, p.len));
      } else {
        TRY(write(e, aligned));
      }
    } else {
      TRY(write(e, aligned));
    }
    if (note) pieces.push_back(TextPiece{static_cast<uint32_t>(start), static_cast<uint32_t>(out->size() - start)});
  }
  out->push_back(']');
  // Pieces are offsets of 32 bits: texts past 4 GiB note none.
  if (note && out->size() <= UINT32_MAX) r.record->Add(&now, std::move(pieces));
  return base::Ok();
}

}  // namespace fernwick::dataguard
