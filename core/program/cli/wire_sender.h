// Frames the wire command writes, and their delivery to the bus: one
// POST at a time, to the candidates found last (found again once when a
// delivery gets no answer), each at most 10 s, never interrupted.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/program/cli/wire_targets.h"
#include "lib/base/error.h"
#include "lib/http/plain_client.h"

namespace fernwick::client {

// A frame as the command writes it: keys "type", "id", "file", "text",
// "payload" in that order, empty ones (and an absent payload) left out but
// "type" and "id" always there.
struct WireFrameFields {
  std::string type, id, file, text;
  std::optional<std::string> payload;  // JSON text
};
// Compact JSON; escape_html writes "<", ">" and "&" as \u escapes.
base::Result<std::string> EncodeWireFrame(const WireFrameFields& f, bool escape_html);

// A fresh request id: a random version-4 UUID in lower case.
std::string NewWireID();

class WireSender {
 public:
  WireSender(WireLookup lookup, std::FILE* err) : lookup_(std::move(lookup)), err_(err) {}

  // Encodes f (HTML escaped) and delivers it; failures are printed.
  void Send(const WireFrameFields& f);
  // Encodes f without HTML escaping and delivers it; an encoding error, or
  // a frame over 1 MiB, is returned instead.
  base::Status SendStructured(const WireFrameFields& f);
  // Delivers an encoded frame of the given type and id.
  void SendBody(const std::string& body, const std::string& type, const std::string& id);

 private:
  WireLookup lookup_;
  std::FILE* err_;
  std::mutex mu_;
  std::vector<WireCandidate> cands_;
  http::PlainClient client_;
};

// The first 8 bytes of an id, as the command's lines show it.
std::string WireShortID(const std::string& id);

}  // namespace fernwick::client
