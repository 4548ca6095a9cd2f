#include "app/coding/document.h"

#include "app/coding/failure.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::app::coding {

base::Result<json::Value> ParseDocument(std::string_view text) {
  json::ReadOptions opts;
  opts.invalid_utf8 = json::InvalidUtf8::kRefuse;
  auto v = json::Read(text, opts);
  if (!v) return Fail(Failure::kDataCorrupted, Path(), v.error().message());
  return std::move(*v);
}

std::string WriteDocument(const json::Value& v) {
  // Values of the coders hold no fractions, so the write cannot fail; a
  // value built elsewhere with NaN in it is written as null rather than lost.
  auto out = json::Write(v, json::GoNoHtmlOptions());
  if (out) return std::move(*out);
  return json::WriteScript(v);
}

}  // namespace fernwick::app::coding
