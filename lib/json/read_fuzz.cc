// Fuzz target: any input either fails to read with a "json: " error (and the
// token reader refuses it too), or reads to a value that both writers write
// and that reads back to an equal value, as does the compacted input. The
// scanner agrees with the reader: the same error, or the same kind and the
// same members of an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/json/reader.h"
#include "lib/json/scan.h"
#include "lib/json/token_reader.h"
#include "lib/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::ReadOptions opts;
  opts.max_depth = 200;
  auto v = json::Read(text, opts);
  auto compact = json::Compact(text);
  json::Object scanned;
  auto kind = json::ScanTopLevel(
      text,
      [&](const json::ScannedMember& m) {
        std::string quoted = "\"" + std::string(m.key) + "\"";
        auto key = json::DecodeStringToken(quoted, opts);
        auto value = json::Read(m.value, opts);
        if (!key || !value || value->kind() != m.kind) std::abort();
        if (m.key_plain && *key != m.key) std::abort();
        if (m.kind == json::Kind::kString && m.value_plain && value->string() != m.value.substr(1, m.value.size() - 2))
          std::abort();
        scanned.Set(*key, std::move(*value));
      },
      opts);
  if (kind.has_value() != v.has_value()) std::abort();
  if (!kind && kind.error().message() != v.error().message()) std::abort();
  if (kind && (*kind != v->kind() || (v->IsObject() && !(json::Value(std::move(scanned)) == *v)))) std::abort();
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
