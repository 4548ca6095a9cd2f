// strings_dump [GROUP...]: prints every static text of the built table (the
// data file's entries and those made from build names) as the data file
// writes them, "Group.key", a tab and the text with "\t", "\n"
// and "\\" escaped, one line each, in the table's order. With groups, only
// the entries of those groups (a group includes the groups nested in it,
// "Preview" holds "Preview.Gallery"). A group with no entry is reported on
// standard error and the status is 1.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/strings/setting_texts.h"

namespace {


bool InGroup(std::string_view name, std::string_view group) {
  return name.size() > group.size() && name.starts_with(group) && name[group.size()] == '.';
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<fernwick::app::strings::TextEntry> kAllTexts = fernwick::app::strings::AllStaticTexts();
  std::vector<std::string_view> groups(argv + 1, argv + argc);
  int status = 0;
  for (std::string_view g : groups) {
    bool found = false;
    for (const auto& e : kAllTexts) found = found || InGroup(e.name, g);
    if (!found) {
      std::fprintf(stderr, "strings_dump: no group %.*s\n", static_cast<int>(g.size()), g.data());
      status = 1;
    }
  }
  for (const auto& e : kAllTexts) {
    bool wanted = groups.empty();
    for (std::string_view g : groups) wanted = wanted || InGroup(e.name, g);
    if (!wanted) continue;
    const std::string line = std::string(e.name) + "\t" + Escaped(e.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return status;
}
