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
  json::ReadInfo info;
  auto first = json::ReadPrefix(text, {}, &info);
  if (!first) return base::Fail(first.error());
  if (!first->IsObject()) return base::Fail("agentlane: the body is not a JSON object");
  WriteBody body;
  base::Status status = base::Ok();
  std::optional<std::string> op;
  auto scanned = json::ScanTopLevel(text.substr(0, info.offset), [&](const json::ScannedMember& m) {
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
  if (!scanned) return base::Fail(scanned.error());
  if (!status) return base::Fail(status.error());
  body.operation_id = op.value_or("");
  return body;
}

std::string Fingerprint(std::initializer_list<std::string_view> parts) {
  std::string all;
  for (std::string_view p : parts) {
    all += std::to_string(p.size());
    all += ':';
    all += p;
  }
  return base::Sha256Hex(all);
}

}  // namespace fernwick::agentlane
