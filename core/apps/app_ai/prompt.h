// The texts an ask without a folder sends its agent: the fixed preamble of
// the system text (the app's own instructions follow it), the prompt with
// the attached files after it; and the check of an answer the app wanted
// as JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::appai {

// The ask limit: prompt plus system text, those with the attached files,
// and the answer, each at most 4 MiB.
inline constexpr size_t kAskLimit = size_t{4} << 20;

// One attached file.
struct AskFile {
  std::string name;
  std::string text;  // valid UTF-8
  bool operator==(const AskFile&) const = default;
};

// The preamble for the app named app, with or without attached files,
// then the app's own system text.
std::string SystemText(std::string_view app, bool with_files, std::string_view system);

// The prompt with the files appended (unchanged without files).
std::string WithFiles(std::string_view prompt, const std::vector<AskFile>& files);

// The JSON value of an answer after trimming white space around it; none
// when it is not exactly one JSON value.
std::optional<std::string> JSONAnswer(std::string_view answer);

}  // namespace fernwick::appai
