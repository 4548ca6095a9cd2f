// Fuzz target: any input either fails to read with a "json: " error (and the
// token reader refuses it too), or reads to a value that both writers write
// and that reads back to an equal value, as does the compacted input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/json/reader.h"
#include "lib/json/token_reader.h"
#include "lib/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::ReadOptions opts;
  opts.max_depth = 200;
  auto v = json::Read(text, opts);
  auto compact = json::Compact(text);
  if (!v) {
    if (!v.error().message().starts_with("json: ")) std::abort();
    // The token reader must refuse what the reader refuses for its grammar.
    if (!v.error().Is(base::kTooLarge) && compact) std::abort();
    return 0;
  }
  if (!compact) std::abort();
  auto reread = json::Read(*compact, opts);
  if (!reread || !(*reread == *v)) std::abort();
  for (const json::WriteOptions& w : {json::GoOptions(), json::GoIndentOptions()}) {
    auto out = json::Write(*v, w);
    if (!out) std::abort();  // read numbers keep their text, so all are writable
    auto back = json::Read(*out, opts);
    if (!back || !(*back == *v)) std::abort();
  }
  // Script style reorders index keys, so check that it is stable instead.
  std::string script = json::WriteScript(*v);
  auto back = json::Read(script, opts);
  if (!back || json::WriteScript(*back) != script) std::abort();
  return 0;
}
