#include "core/agents/lane/write_body.h"

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/scan.h"

namespace fernwick::agentlane {
namespace {

// A string member's value, or nothing for null; anything else fails.
base::Status TakeString(const json::ScannedMember& m, std::optional<std::string>* out) {
  if (m.kind == json::Kind::kNull) {
    out->reset();
    return base::Ok();
  }
  if (m.kind != json::Kind::kString) return base::Fail("agentlane: a text was expected");
  if (m.value_plain) {
    *out = std::string(m.value.substr(1, m.value.size() - 2));
    return base::Ok();
  }
  auto s = json::DecodeStringToken(m.value);
  if (!s) return base::Fail(s.error());
  *out = std::move(*s);
  return base::Ok();
}

}  // namespace

base::Result<WriteBody> DecodeWriteBody(std::string_view text) {
  WriteBody body;
  std::optional<std::string> op;
  base::Status status = base::Ok();
  auto scan = [&](std::string_view value) -> base::Result<json::Kind> {
    body = WriteBody{};
    op.reset();
    status = base::Ok();
    return json::ScanTopLevel(value, [&](const json::ScannedMember& m) {
      if (!status) return;
      std::string key(m.key);
      if (!m.key_plain) {
        auto k = json::DecodeStringToken(fmt::format("\"{}\"", m.key));
        if (!k) {
          status = base::Fail(k.error());
          return;
        }
        key = std::move(*k);
      }
      if (base::EqualFold(key, "html")) {
        status = TakeString(m, &body.html);
      } else if (base::EqualFold(key, "operationId")) {
        status = TakeString(m, &op);
      } else if (base::EqualFold(key, "data")) {
        if (m.kind == json::Kind::kNull) body.data.reset(); else body.data = std::string(m.value);
      } else if (base::EqualFold(key, "patch")) {
        if (m.kind == json::Kind::kNull) body.patch.reset(); else body.patch = std::string(m.value);
      }
    });
  };
  // Bytes after the first value are not read. The common body has none and
  // is scanned once; only one with more is parsed to find the value's end.
  auto scanned = scan(text);
  if (!scanned) {
    json::ReadInfo info;
    if (!json::ReadPrefix(text, {}, &info)) return base::Fail(scanned.error());
    scanned = scan(text.substr(0, info.offset));
  }
  if (!scanned) return base::Fail(scanned.error());
  if (*scanned != json::Kind::kObject) return base::Fail("agentlane: the body is not a JSON object");
  if (!status) return base::Fail(status.error());
  body.operation_id = op.value_or("");
  return body;
}

std::string Fingerprint(std::initializer_list<std::string_view> parts) {
  base::Sha256Hasher h;
  for (std::string_view p : parts) {
    h.Update(std::to_string(p.size()));
    h.Update(":");
    h.Update(p);
  }
  return base::HexEncode(h.Final());
}

}  // namespace fernwick::agentlane
