// A map from the nodes of one tree to small values, held in one flat array
// (open addressing with linear probing): an entry costs no allocation of its
// own, and a lookup looks at one slot or a few beside it, where a node-based
// map allocates every entry and follows a pointer per lookup. Readers that
// note something of every node of a deep page (its place in document order,
// whether it is hidden) keep their notes here, so the notes of a page too
// large for the processor's caches cost one miss a lookup, not two.
//
// The table keeps its entries at most three quarters of its slots, growing
// by doubling (never shrinking), so its size is bounded by the nodes noted.
// There is no erase: a reader drops all its notes at once with clear().
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "lib/html/dom.h"

namespace fernwick::dataapi {

template <typename V>
class NodeTable {
 public:
  // Room for n entries without growing.
  void Reserve(size_t n) {
    if (Full(n)) Rehash(std::bit_ceil(std::max<size_t>(n + n / 3 + 1, 16)));
  }
  // The value noted for the node, or nullptr.
  V* Find(const html::Node* node) {
    if (size_ == 0) return nullptr;
    for (size_t i = Home(node);; i = (i + 1) & mask_) {
      if (slots_[i].key == node) return &slots_[i].value;
      if (slots_[i].key == nullptr) return nullptr;
    }
  }
  const V* Find(const html::Node* node) const { return const_cast<NodeTable*>(this)->Find(node); }
  // The value noted for the node, a value-initialized one noted first when
  // there is none. REQUIRES: node is not null.
  V& operator[](const html::Node* node) {
    if (Full(size_ + 1)) Rehash(std::max<size_t>(slots_.size() * 2, 16));
    size_t i = Home(node);
    for (; slots_[i].key != nullptr; i = (i + 1) & mask_) {
      if (slots_[i].key == node) return slots_[i].value;
    }
    size_++;
    slots_[i].key = node;
    slots_[i].value = V{};
    return slots_[i].value;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Drops every entry, keeping the array for the next notes.
  void clear() {
    if (size_ == 0) return;
    for (Slot& s : slots_) s.key = nullptr;
    size_ = 0;
  }

 private:
  struct Slot {
    const html::Node* key = nullptr;
    V value{};
  };
  // True when n entries would fill more than three quarters of the slots
  // (linear probing stays a step or two a lookup below that).
  bool Full(size_t n) const { return n * 4 > slots_.size() * 3; }
  size_t Home(const html::Node* node) const {
    // Nodes are allocated side by side, so their low bits say little: a
    // multiplicative hash spreads them over the table.
    const uint64_t h = (reinterpret_cast<uintptr_t>(node) >> 3) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask_;
  }
  void Rehash(size_t slots) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
    mask_ = slots - 1;
    for (Slot& s : old) {
      if (s.key == nullptr) continue;
      size_t i = Home(s.key);
      while (slots_[i].key != nullptr) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace fernwick::dataapi
