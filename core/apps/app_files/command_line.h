// A command and its arguments as one line for people (the question that
// asks for it, the run the desktop app lists): a word that is empty or
// holds white space, a quote, a backslash or any character that does not
// print is written in double quotes with backslash escapes; other words
// stay bare; words are joined by one space. A line over 300 characters
// (code points) keeps its first 299 and "…".
#pragma once

#include <string>
#include <vector>

namespace fernwick::appfiles {

inline constexpr size_t kMaxLineChars = 300;

std::string CommandLine(const std::vector<std::string>& words);

}  // namespace fernwick::appfiles
