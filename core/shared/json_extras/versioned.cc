#include "core/shared/json_extras/versioned.h"

#include "lib/json/decode.h"

namespace fernwick::jsonkeep {

namespace {

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kMinReaderKey = "minReader";

}  // namespace

base::Result<Header> DecodeHeader(const json::Value& v) {
  Header h;
  json::Fields f(v, "Header");
  f(kVersionKey, &h.version)(kMinReaderKey, &h.min_reader);
  TRY(f.Finish());
  return h;
}

base::Error NewerWriterError(int64_t min_reader, int64_t reader) {
  return base::Error(fmt::format("{}: it needs a reader of version {}, and this one reads version {}",
                                 kNewerWriterText, min_reader, reader),
                     kNewerWriter);
}

base::Result<std::string> WriteFileText(json::Value obj, const Header& h) {
  if (!obj.IsObject()) return base::Fail(NotAnObjectError());
  obj.object().Set(std::string(kVersionKey), json::Value(h.version));
  obj.object().Set(std::string(kMinReaderKey), json::Value(h.min_reader));
  json::WriteOptions opts = json::GoIndentOptions();
  opts.trailing_newline = true;
  return json::Write(SortTopLevel(std::move(obj)), opts);
}

}  // namespace fernwick::jsonkeep
