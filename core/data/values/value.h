// Page data values: the value model in which a page's data travels.
//
// A Value is null, a flag, a number, a text, a list or an ordered Object, or
// the missing value that stands for a key the data does not hold (it is not
// null; its text is "undefined"). Numbers are doubles; a number built from a
// whole number or from decimal text keeps that text and is written as it is.
// An Object remembers the order in which keys were first added; Keys() lists
// them as a page's script lists an object's own properties: array-index keys
// ascending by value, then every other key in insertion order. Marshal writes
// compact JSON in that order, without HTML escaping; numbers are written as a
// page's script prints them (shortest round-trip digits, "0" for -0), NaN and
// infinities cannot be written.
//
// Lists and Objects are shared between copies of a Value and copied only
// when one copy is changed (through the non-const list() or object()), so a
// copy of a big value costs one count, and two values that differ in a few
// items share the rest. A reference taken through the non-const accessors
// is valid until the value is next copied or changed; change nothing through
// it after copying the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::dataapi {

class Value;
struct Member;

// The key that Object::Set never writes.
inline constexpr std::string_view kProtoKey = "__proto__";

// True for "0" and for 1 to 10 decimal digits without a leading zero whose
// value is below 4294967295.
bool IsArrayIndex(std::string_view key);

// An object whose keys keep the order in which they were first added.
class Object {
 public:
  Object();
  Object(const Object& o);
  Object(Object&& o) noexcept;
  Object& operator=(const Object& o);
  Object& operator=(Object&& o) noexcept;
  ~Object();

  // Stores v under key (a new key goes after the others, an existing key keeps
  // its place); the key "__proto__" is ignored.
  void Set(std::string_view key, Value v);
  // As Set, but "__proto__" is stored like any other key.
  void Define(std::string_view key, Value v);
  // Adds a key the object does not hold after the others (no search for it;
  // "__proto__" is stored like any other key). REQUIRES: key is absent.
  void Append(std::string_view key, Value v);
  // As Append of a null value; answers where that value lives until the
  // object next grows (a reader fills it in place).
  Value* AppendNull(std::string_view key);
  // The value under key, or nullptr when the key is absent.
  const Value* Get(std::string_view key) const;
  Value* Get(std::string_view key);
  // The number of keys.
  size_t Len() const { return members_.size(); }
  // A new list of the keys in script order (index keys ascending, then the
  // others in insertion order).
  std::vector<std::string> Keys() const;
  // The members in insertion order.
  const std::vector<Member>& Members() const { return members_; }
  // Positions into Members() in script order.
  std::vector<size_t> Order() const;
  // Order() to loop over, allocating only when some key is an array index
  // (the walks over every item of a list call it once per item).
  class Positions {
   public:
    struct Iter {
      const size_t* order;  // nullptr: the positions are 0, 1, ...
      size_t i;
      size_t operator*() const { return order ? order[i] : i; }
      Iter& operator++() {
        ++i;
        return *this;
      }
      bool operator!=(const Iter& o) const { return i != o.i; }
    };
    Iter begin() const { return Iter{order_.empty() ? nullptr : order_.data(), 0}; }
    Iter end() const { return Iter{nullptr, n_}; }

   private:
    friend class Object;
    size_t n_ = 0;
    std::vector<size_t> order_;
  };
  Positions InOrder() const {
    Positions p;
    p.n_ = members_.size();
    if (index_keys_ > 0) p.order_ = Order();
    return p;
  }
  // Makes room for n members.
  void Reserve(size_t n) { members_.reserve(n); }
  // Removes key (the others keep their order); false when it was absent.
  bool Remove(std::string_view key);

  bool operator==(const Object& o) const;

 private:
  ptrdiff_t IndexOf(std::string_view key) const;

  std::vector<Member> members_;
  size_t index_keys_ = 0;  // how many keys are array indices
  // Builds lookup_ once the object holds a few dozen keys (never from a
  // const method: objects shared between values are read from many threads).
  void IndexKeys();

  // Key positions of an object with a few dozen keys or more.
  std::unique_ptr<std::unordered_map<std::string, size_t>> lookup_;
};

using List = std::vector<Value>;

// A number: its double and, when it was built from a whole number or from
// decimal text, that text (written out unchanged).
struct Number {
  double value = 0;
  std::string text;
  bool operator==(const Number& o) const { return text.empty() && o.text.empty() ? value == o.value : text == o.text && value == o.value; }
};

class Value {
 public:
  enum class Kind : uint8_t { kNull, kMissing, kBool, kNumber, kText, kList, kObject };
  struct Missing {
    bool operator==(const Missing&) const { return true; }
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(double d) : v_(Number{d, {}}) {}
  Value(int i) : Value(static_cast<int64_t>(i)) {}
  Value(int64_t i);
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(List l) : v_(std::make_shared<List>(std::move(l))) {}
  Value(Object o) : v_(std::make_shared<Object>(std::move(o))) {}
  // A number written as its decimal text. REQUIRES: text is JSON number text.
  static Value NumberText(std::string text, double value);
  // The missing value.
  static Value MakeMissing() {
    Value v;
    v.v_ = Missing{};
    return v;
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::kNull; }
  bool IsMissing() const { return kind() == Kind::kMissing; }
  bool IsBool() const { return kind() == Kind::kBool; }
  bool IsNumber() const { return kind() == Kind::kNumber; }
  bool IsText() const { return kind() == Kind::kText; }
  bool IsList() const { return kind() == Kind::kList; }
  bool IsObject() const { return kind() == Kind::kObject; }

  // Unchecked access. REQUIRES: the value has that kind.
  bool flag() const { return std::get<bool>(v_); }
  const Number& number() const { return std::get<Number>(v_); }
  const std::string& text() const { return std::get<std::string>(v_); }
  const List& list() const { return Read(std::get<std::shared_ptr<List>>(v_)); }
  List& list() { return Own(std::get<std::shared_ptr<List>>(v_)); }
  const Object& object() const { return Read(std::get<std::shared_ptr<Object>>(v_)); }
  Object& object() { return Own(std::get<std::shared_ptr<Object>>(v_)); }
  // Whether the values hold the very same list or object (equal, then,
  // without looking into them).
  bool SharesWith(const Value& o) const;

  bool operator==(const Value& o) const;

 private:
  // The list or object p points at; a value moved from holds none, and
  // reads as an empty one, as it did before lists and objects were shared.
  template <typename T>
  static const T& Read(const std::shared_ptr<T>& p) {
    static const T empty;
    return p ? *p : empty;
  }
  // The same, copied first when another value shares it.
  template <typename T>
  static T& Own(std::shared_ptr<T>& p) {
    if (p == nullptr) {
      p = std::make_shared<T>();
    } else if (p.use_count() != 1) {
      p = std::make_shared<T>(*p);
    }
    return *p;
  }

  std::variant<std::monostate, Missing, bool, Number, std::string, std::shared_ptr<List>, std::shared_ptr<Object>> v_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member& o) const = default;
};

// The absent value of a key the data does not hold.
const Value& MissingValue();

// The value as compact JSON (see the file comment); fails for NaN and
// infinite numbers with the JSON writer's error.
base::Result<std::string> Marshal(const Value& v);
// Appends the JSON of v to *out; on failure *out holds a partial text. With
// escape_html, < > & in texts and keys are written as \u003c \u003e \u0026
// (the form of JSON kept in files that pages may be read from).
base::Status MarshalTo(std::string* out, const Value& v, bool escape_html = false);

// The value's text as a page script's String() gives it: "null",
// "undefined", "[object Object]", "true"/"false", numbers as the script
// prints them ("NaN", "Infinity", "0" for -0), lists as their items' texts
// joined by "," (null and missing items empty), texts unchanged.
std::string JsString(const Value& v);

}  // namespace fernwick::dataapi
