#include "core/served/answers/data_query.h"

#include <vector>

#include "core/served/storage/paths.h"

namespace fernwick::servedfront {
namespace {

OrderedObject RulesError(std::string_view message) {
  return {{"error", json::Value("Invalid extraction rules")}, {"message", json::Value(message)}};
}

bool EndsWithPageExt(std::string_view head) {
  for (std::string_view ext : {std::string_view(".html"), std::string_view(".fernwick")}) {
    if (head.size() < ext.size()) continue;
    bool same = true;
    for (size_t k = 0; k < ext.size() && same; k++) {
      char c = head[head.size() - ext.size() + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == ext[k];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> DecodeQueryComponent(std::string_view text) {
  std::string plus(text);
  for (char& c : plus)
    if (c == '+') c = ' ';
  auto decoded = served::DecodeOnce(plus);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

DataQuery ReadDataQuery(std::string_view query) {
  struct Entry {
    std::string value;
    bool missing = true;
  };
  std::vector<Entry> entries;
  bool malformed = false;
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    const size_t eq = part.find('=');
    const std::string_view raw_key = part.substr(0, eq);
    const std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    const std::optional<std::string> key = DecodeQueryComponent(raw_key);
    const bool is_data = key && *key == "data";
    if (is_data) entries.push_back(Entry{});
    const std::optional<std::string> value = DecodeQueryComponent(raw_value);
    if (key && value) {
      if (is_data) entries.back() = Entry{*value, false};
      if (part.find(';') != std::string_view::npos) malformed = true;
    } else {
      malformed = true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  DataQuery out;
  if (entries.empty()) return out;
  out.found = true;
  if (malformed) {
    out.error = RulesError("Failed to parse extraction rules. Check your JSON syntax.");
  } else if (entries.size() > 1) {
    out.error = RulesError("Provide exactly one data parameter.");
  } else if (entries[0].missing || entries[0].value.empty()) {
    out.error = OrderedObject{{"error", json::Value("Missing data parameter")},
                              {"message", json::Value("Please provide extraction rules via ?data= parameter")},
                              {"example", json::Value(kDataRulesExample)}};
  } else {
    out.rules = std::move(entries[0].value);
  }
  return out;
}

std::optional<std::string> PlainDataName(std::string_view path) {
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  for (size_t i = 0; i <= rest.size(); i++) {
    if (i < rest.size() && rest[i] != '/') continue;
    // Every leading part ends before a "/" or at the end: the first that
    // ends in a page extension is the shortest.
    if (EndsWithPageExt(rest.substr(0, i))) return std::string(rest.substr(0, i));
  }
  if (path == "/") return std::string("index.html");
  return std::nullopt;
}

}  // namespace fernwick::servedfront
