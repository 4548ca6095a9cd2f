// JSON values held in memory.
//
// A Value is one of null, bool, number, string, array or object. Numbers keep
// the exact text they were read from (or built from an integer) beside their
// double, so integers beyond 2^53 and numbers beyond the double range (1e400)
// survive a read and write unchanged; a number built from a double has no
// text and is written in the writer's shortest form. Strings are UTF-8 bytes.
// Objects keep their members in insertion order; setting an existing key
// replaces its value and keeps its place (this is also how the reader treats
// duplicate keys: the last value wins at the first position).
//
// Lookups never throw: Find gives nullptr, const operator[] gives a shared
// null value when a key or index is absent or the value has another kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/base/error.h"

namespace json {

class Value;
struct Member;

// The kinds of values, in the order of the variant below.
enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

// The name of a kind as error texts use it: "null", "bool", "number",
// "string", "array", "object".
std::string_view KindName(Kind k);

using Array = std::vector<Value>;

// A JSON number: its double and, when it was read or built from an integer,
// its text.
class Number {
 public:
  Number() = default;
  // A number from a double (no text; NaN and infinities are allowed here and
  // refused or written as null by the writers).
  explicit Number(double d) : value_(d) {}
  // A number from an integer; the text is its exact decimal form.
  static Number FromInt(int64_t i);
  static Number FromUint(uint64_t u);
  // A number from JSON number text (RFC 8259 grammar); an error starting
  // "json: " when the text is not a JSON number. Out-of-range texts such as
  // 1e400 give an infinite double and keep their text.
  static base::Result<Number> FromText(std::string_view text);
  // REQUIRES: text is valid JSON number text and value is its double.
  static Number FromCheckedText(std::string text, double value) {
    Number n;
    n.value_ = value;
    n.text_ = std::move(text);
    return n;
  }

  // The value as a double (infinite when the text is beyond double range).
  double value() const { return value_; }
  // The kept text, empty when the number was built from a double.
  const std::string& text() const { return text_; }
  bool has_text() const { return !text_.empty(); }
  // True when the text is an integer literal (no fraction, no exponent), or,
  // without text, when the double is a whole number.
  bool IsInteger() const;
  // The number as an exact integer; an error when it has a fraction, an
  // exponent that leaves a fraction, or does not fit.
  base::Result<int64_t> ToInt64() const;
  base::Result<uint64_t> ToUint64() const;

  // Equal when both are integer texts with the same digits, otherwise when
  // the doubles are equal (so 1 == 1.0 and 9007199254740993 != ...992).
  bool operator==(const Number& o) const;

 private:
  double value_ = 0;
  std::string text_;
};

// An object whose members keep insertion order. Keys are unique. Lookups are
// linear for small objects and hashed once an object grows past a few dozen
// members. Like the standard containers: concurrent const use is safe,
// changes need exclusive access.
class Object {
 public:
  Object();
  Object(std::initializer_list<Member> members);
  // Takes the members as they are. REQUIRES: no key occurs twice.
  static Object Adopt(std::vector<Member>&& members);
  Object(const Object& o);
  Object(Object&& o) noexcept;
  Object& operator=(const Object& o);
  Object& operator=(Object&& o) noexcept;
  ~Object();

  // The number of members.
  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  // Members in insertion order.
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  // The value under key, or nullptr.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // The position of key in members(), or -1.
  ptrdiff_t IndexOf(std::string_view key) const;
  bool Contains(std::string_view key) const { return IndexOf(key) >= 0; }

  // Stores value under key: a new key is appended, an existing key keeps its
  // place and takes the new value. Returns the stored value.
  Value& Set(std::string key, Value value);
  // The value under key, appending a null member when absent.
  Value& operator[](std::string_view key);
  // Removes key (later members move up one place); true when it was present.
  bool Erase(std::string_view key);
  // Mutable access to the value of member i. REQUIRES: i < size().
  Value& ValueAt(size_t i);
  void Reserve(size_t n);
  void Clear();

  // Same members in the same order with equal values.
  bool operator==(const Object& o) const;

 private:
  void MaybeIndex();
  void Rehash();
  void IndexAppend(size_t i);

  std::vector<Member> members_;
  // Open-addressing table of member positions + 1 (0 = empty), kept by every
  // change once the object is large; null otherwise. Const methods only read
  // it, so concurrent lookups in a shared object are safe.
  std::unique_ptr<std::vector<uint32_t>> table_;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(Number::FromInt(i)) {}
  Value(long i) : v_(Number::FromInt(i)) {}
  Value(long long i) : v_(Number::FromInt(i)) {}
  Value(unsigned i) : v_(Number::FromUint(i)) {}
  Value(unsigned long i) : v_(Number::FromUint(i)) {}
  Value(unsigned long long i) : v_(Number::FromUint(i)) {}
  Value(double d) : v_(Number(d)) {}
  Value(Number n) : v_(std::move(n)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  // An empty array / object value (builders: Value::MakeObject().Set(...)).
  static Value MakeArray() { return Value(Array{}); }
  static Value MakeObject() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::kNull; }
  bool IsBool() const { return kind() == Kind::kBool; }
  bool IsNumber() const { return kind() == Kind::kNumber; }
  bool IsString() const { return kind() == Kind::kString; }
  bool IsArray() const { return kind() == Kind::kArray; }
  bool IsObject() const { return kind() == Kind::kObject; }

  // Unchecked access. REQUIRES: the value has that kind.
  bool bool_value() const { return std::get<bool>(v_); }
  const Number& number() const { return std::get<Number>(v_); }
  const std::string& string() const { return std::get<std::string>(v_); }
  std::string& string() { return std::get<std::string>(v_); }
  const Array& array() const { return std::get<Array>(v_); }
  Array& array() { return std::get<Array>(v_); }
  const Object& object() const { return std::get<Object>(v_); }
  Object& object() { return std::get<Object>(v_); }

  // Checked access: the value, or an error "json: expected K, got K2".
  base::Result<bool> AsBool() const;
  base::Result<double> AsDouble() const;
  base::Result<int64_t> AsInt() const;
  base::Result<uint64_t> AsUint() const;
  base::Result<std::string_view> AsString() const;
  base::Result<const Array*> AsArray() const;
  base::Result<const Object*> AsObject() const;

  // The value, or def when the kind differs (or the number is no exact
  // integer that fits, for IntOr).
  bool BoolOr(bool def) const;
  double DoubleOr(double def) const;
  int64_t IntOr(int64_t def) const;
  std::string_view StringOr(std::string_view def) const;

  // Object member lookup: nullptr when absent or not an object.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Member or element; a shared null value when absent or of another kind.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  const Value& operator[](size_t i) const;
  const Value& operator[](int i) const { return (*this)[static_cast<size_t>(i)]; }
  // Mutable member access: a null value becomes an empty object first and a
  // missing key is appended as null. REQUIRES: the value is null or an object.
  // (operator[] is read-only on purpose, so lookups never add members.)
  Value& GetOrAdd(std::string_view key);

  // Elements of an array or members of an object; 0 for other kinds.
  size_t size() const;

  // Builders. Set: REQUIRES null or object (null becomes an object).
  // Append: REQUIRES null or array (null becomes an array). Both return *this.
  Value& Set(std::string key, Value v);
  Value& Append(Value v);

  // Deep equality; numbers compare as Number::operator== does.
  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
};

// One member of an object.
struct Member {
  std::string key;
  Value value;
  bool operator==(const Member& o) const = default;
};

// A shared null value (what lookups of absent members answer).
const Value& Null();

}  // namespace json
