// CSS custom properties (--name) in an element's style attribute text.
//
// A style text splits into declaration pieces at each ";" outside quotes,
// comments and brackets. A declaration is "name: value", both trimmed of
// script white space, with a trailing "!important" (any case, spaces allowed
// after "!") cut off and noted. Reading takes the last declaration of the
// name, except that a plain one never overrides an important one. Writing
// keeps every other piece byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::dataapi {

// The pattern of a custom property name.
inline constexpr std::string_view kCustomPropertyPattern = "^--[A-Za-z0-9_-]+$";

// True when name is a custom property name.
bool IsCustomPropertyName(std::string_view name);

// One parsed declaration.
struct Declaration {
  std::string name;
  std::string value;  // without "!important"
  bool important = false;
};

// The declaration pieces of a style text (n separating ";" give n + 1).
std::vector<std::string> SplitDeclarations(std::string_view style);
// The text with each comment outside quotes replaced by one space.
std::string StripComments(std::string_view text);
// The declaration of one piece; false when the piece has no ":".
bool ParseDeclaration(std::string_view piece, Declaration* out);
// The value the style text declares for name; false when it declares none.
bool ReadStyleVar(std::string_view style, std::string_view name, std::string* value);
// The style text with name set to value (removed when value is empty), and
// whether the text holds anything besides white space.
struct StyleWrite {
  std::string text;
  bool non_empty = false;
};
StyleWrite WriteStyleVar(std::string_view style, std::string_view name, std::string_view value);

}  // namespace fernwick::dataapi
