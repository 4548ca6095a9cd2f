#include "core/apps/app_ai/prompt.h"

#include <fmt/format.h>

#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::appai {

std::string SystemText(std::string_view app, bool with_files, std::string_view system) {
  std::string s = fmt::format(
      "You are answering a question from the installed app {}. Your answer goes to the app, which shows or uses it. ",
      base::Quote(app));
  s += with_files ? "You have no tools. The files the app attached follow its question; read only those."
                  : "You have no tools and cannot read files.";
  s += "\n\n";
  s += system;
  return s;
}

std::string WithFiles(std::string_view prompt, const std::vector<AskFile>& files) {
  std::string out(prompt);
  if (files.empty()) return out;
  out += "\n\nThe app attached these files for you to read:\n";
  for (const auto& f : files) out += fmt::format("\n<file name={}>\n{}\n</file>\n", base::Quote(f.name), f.text);
  return out;
}

std::optional<std::string> JSONAnswer(std::string_view answer) {
  std::string trimmed = base::TrimSpace(answer);
  if (trimmed.empty() || !json::Read(trimmed)) return std::nullopt;
  return trimmed;
}

}  // namespace fernwick::appai
