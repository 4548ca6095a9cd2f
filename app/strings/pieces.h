// The few ways the formatting functions of the text table put their pieces
// together: concatenation, whole numbers in decimal (a leading "-", no
// grouping), a count with a singular and a plural wording, and lists joined
// with a separator. Nothing depends on the locale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::app::strings {

// The pieces one after another.
std::string Cat(std::initializer_list<std::string_view> pieces);
// n in decimal digits, "-" before a negative one.
std::string Num(int64_t n);
// one when n is exactly 1, else n in decimal followed by plural ("1 read",
// "0 reads", "3 reads").
std::string Counted(int64_t n, std::string_view one, std::string_view plural);
// The texts with sep between them; empty for no text.
std::string Join(const std::vector<std::string>& texts, std::string_view sep);

}  // namespace fernwick::app::strings
