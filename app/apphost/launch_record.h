// The records of the lines the app host library reads from and writes to the
// core's launcher socket: the core's answer to a hello or a locate line
// (Launch, with the window wish WindowSpec), and the library's own lines
// (Outgoing). Decoding ignores keys it does not know; a key of the wrong
// JSON type fails the whole line, a missing key or null gives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::apphost {

struct WindowSpec {
  std::optional<int> width, height, min_width, min_height;
  std::optional<bool> resizable;
};

struct Launch {
  std::string type;  // "launch"; "refuse" or anything else is a refusal
  std::optional<std::string> url, origin, path, title, code;
  std::optional<WindowSpec> window;
  std::optional<std::string> worker, owner, address;
  std::optional<std::vector<std::string>> reach;
  std::optional<std::string> window_key;
};

// None when the line is not a JSON object, lacks a text `type` or holds a
// value of the wrong type.
std::optional<Launch> DecodeLaunch(std::string_view line);

// A line from the core after the launch that the page bridge did not take.
struct Incoming {
  std::string type;
  std::optional<std::string> name, code, path, url, file;
};
std::optional<Incoming> DecodeIncoming(std::string_view line);

struct Outgoing {
  std::string type;
  std::optional<std::string> path;
  std::optional<bool> ok;
};

// Compact JSON: `type`, then `path` and `ok` when set.
std::string EncodeOutgoing(const Outgoing& o);

}  // namespace fernwick::apphost
