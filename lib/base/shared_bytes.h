// Immutable bytes shared by reference.
//
// A SharedBytes holds a string that nobody changes any more; copying one
// copies a pointer, so large texts (a page as written, the page it
// replaced) can be handed to several owners (a queue, a cache, a
// background job) without copying the bytes. It reads as a string_view.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace base {

class SharedBytes {
 public:
  // Empty.
  SharedBytes() = default;
  // Takes the string's bytes (moved, not copied, when given an rvalue).
  SharedBytes(std::string s) : p_(std::make_shared<const std::string>(std::move(s))) {}
  SharedBytes(const char* s) : SharedBytes(std::string(s)) {}
  // Shares bytes already held elsewhere; null reads as empty.
  SharedBytes(std::shared_ptr<const std::string> p) : p_(std::move(p)) {}

  std::string_view view() const { return p_ ? std::string_view(*p_) : std::string_view(); }
  operator std::string_view() const { return view(); }
  const char* data() const { return view().data(); }
  size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return size() == 0; }
  // The held string (an empty one when none), for callers that need a std::string.
  const std::string& str() const {
    static const std::string kEmpty;
    return p_ ? *p_ : kEmpty;
  }
  // The shared string itself (may be null).
  const std::shared_ptr<const std::string>& shared() const { return p_; }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.p_ == b.p_ || a.view() == b.view(); }
  friend bool operator==(const SharedBytes& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedBytes& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const SharedBytes& a, const char* b) { return a.view() == std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& os, const SharedBytes& b) { return os << b.view(); }

 private:
  std::shared_ptr<const std::string> p_;
};

}  // namespace base
