#include "core/apps/store/store_text.h"

#include <map>

#include "core/apps/store/store_files.h"
#include "lib/json/encode.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {

namespace {

// Members of the top level sit one step in, records of "apps" two.
constexpr std::string_view kStep = "  ";
constexpr std::string_view kMemberPrefix = "  ";
constexpr std::string_view kRecordPrefix = "    ";

json::WriteOptions Indented(std::string_view prefix) {
  json::WriteOptions o = json::GoIndentOptions();
  o.prefix = prefix;
  o.indent = kStep;
  return o;
}

}  // namespace

base::Result<std::string> RecordText(const Record& r) { return json::Write(json::Encode(r), Indented(kRecordPrefix)); }

base::Result<std::string> StoreText(const std::vector<std::string_view>& records, const jsonkeep::Extra& extra) {
  std::map<std::string, std::string> members;  // key -> value text, in byte order
  for (const auto& [key, value] : extra) members[key] = TRY(json::Write(value, Indented(kMemberPrefix)));
  members["version"] = std::to_string(kStoreVersion);
  members["minReader"] = std::to_string(kStoreVersion);
  std::string apps = "[";
  if (!records.empty()) {
    size_t size = 8;
    for (std::string_view r : records) size += r.size() + kRecordPrefix.size() + 2;
    apps.reserve(size);
    for (size_t i = 0; i < records.size(); ++i) {
      if (i) apps += ',';
      apps += '\n';
      apps += kRecordPrefix;
      apps += records[i];
    }
    apps += '\n';
    apps += kMemberPrefix;
  }
  apps += ']';
  members["apps"] = std::move(apps);

  size_t size = 4;
  for (const auto& [key, value] : members) size += key.size() + value.size() + 8;
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    out += '\n';
    out += kMemberPrefix;
    out += TRY(json::Write(json::Value(key), json::GoIndentOptions()));
    out += ": ";
    out += value;
  }
  out += "\n}\n";
  return out;
}

}  // namespace fernwick::pageapps
