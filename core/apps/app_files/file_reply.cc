#include "core/apps/app_files/file_reply.h"

#include "lib/base/encoding.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::appfiles {

namespace {

// A JSON string with nothing escaped in it (as base64 always is).
bool PlainString(std::string_view v) {
  return v.size() >= 2 && v.front() == '"' && v.back() == '"' &&
         v.substr(1, v.size() - 2).find_first_of("\"\\") == std::string_view::npos;
}

std::string ReadBytes(std::string_view value) {
  auto v = json::Read(value);
  if (!v || !v->IsString()) return "";
  auto bytes = base::Base64Decode(v->string());
  return bytes ? *bytes : "";
}

}  // namespace

std::string FileReplyValue(std::string_view method, appworker::Result&& result) {
  if (method == "list" || method == "stat") return std::move(result.value);
  if (method == "readBytes") {
    if (PlainString(result.value)) return std::move(result.value);
    return json::Quoted(base::Base64Encode(ReadBytes(result.value)));
  }
  if (method == "readText") {
    std::string bytes = PlainString(result.value)
                            ? base::Base64Decode(std::string_view(result.value).substr(1, result.value.size() - 2))
                                  .value_or("")
                            : ReadBytes(result.value);
    return json::Quoted(bytes);
  }
  return "";
}

}  // namespace fernwick::appfiles
