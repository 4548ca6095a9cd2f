#include "core/program/cli/wire_sender.h"

#include <fmt/format.h>

#include "core/program/cli/helper_frames.h"
#include "core/program/cli/wire_probe.h"
#include "core/program/cli/terminal_text.h"
#include "lib/base/encoding.h"
#include "lib/http/header.h"
#include "lib/json/token_reader.h"
#include "lib/json/writer.h"

namespace fernwick::client {

namespace {

void AppendMember(std::string* out, std::string_view key, std::string_view value, bool escape_html) {
  if (out->size() > 1) *out += ',';
  json::AppendQuoted(out, key, json::Style::kGo, escape_html);
  *out += ':';
  json::AppendQuoted(out, value, json::Style::kGo, escape_html);
}

}  // namespace

base::Result<std::string> EncodeWireFrame(const WireFrameFields& f, bool escape_html) {
  std::string out = "{";
  AppendMember(&out, "type", f.type, escape_html);
  AppendMember(&out, "id", f.id, escape_html);
  if (!f.file.empty()) AppendMember(&out, "file", f.file, escape_html);
  if (!f.text.empty()) AppendMember(&out, "text", f.text, escape_html);
  if (f.payload) {
    out += R"(,"payload":)";
    out += TRY(json::Compact(*f.payload, escape_html));
  }
  return out + "}";
}

std::string NewWireID() { return base::NewUUIDv4(); }

std::string WireShortID(const std::string& id) { return id.substr(0, 8); }

void WireSender::Send(const WireFrameFields& f) {
  auto body = EncodeWireFrame(f, true);
  if (!body) {
    fmt::print(err_, "[wire] cannot encode {}: {}\n", ForTerminal(f.type), ForTerminal(body.error().message()));
    return;
  }
  SendBody(*body, f.type, f.id);
}

base::Status WireSender::SendStructured(const WireFrameFields& f) {
  std::string body = TRY(EncodeWireFrame(f, false));
  if (static_cast<int64_t>(body.size()) > kMaxWireFrame) {
    return base::Failf("encoded frame is {} bytes, limit is {}", body.size(), kMaxWireFrame);
  }
  SendBody(body, f.type, f.id);
  return {};
}

void WireSender::SendBody(const std::string& body, const std::string& type, const std::string& id) {
  std::lock_guard lk(mu_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1 || cands_.empty()) {
      auto found = WireResolveCandidates(lookup_);
      if (!found) {
        fmt::print(err_, "[wire] {}\n", ForTerminal(found.error().message()));
        return;
      }
      cands_ = std::move(*found);
    }
    auto answer = WireTryOf<http::PlainAnswer>(
        cands_, "application/json", [&](const WireCandidate& c) { return WirePost(client_, c, body); });
    if (!answer) continue;
    int status = answer->resp->status;
    if (status != 200) {
      fmt::print(err_, "[wire] {} for {} refused: {} {}\n", ForTerminal(type), ForTerminal(WireShortID(id)), status,
                 http::StatusText(status));
    }
    return;
  }
  fmt::print(err_, "[wire] could not deliver {} for {}: no origin is serving {}\n", ForTerminal(type),
             ForTerminal(WireShortID(id)), ForTerminal(lookup_.file));
}

}  // namespace fernwick::client
