// The lines of the window channel: one JSON object per line. A window's
// first line is a Hello; the core answers with a Launch; after that both
// sides send Frames. Reading matches keys exactly, else without regard to
// letter case (the last repeated key counts); a value of the wrong type fails
// the whole line. `args`, `value` and `data` carry any JSON and pass through
// byte for byte. Writing is compact JSON with keys left out when empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::pageapps {

// The longest line read, counting its line feed.
inline constexpr size_t kMaxFrame = 25165824;
// A hello must fit in the first read buffer.
inline constexpr size_t kHelloBuffer = 4096;

struct Hello {
  std::string type;
  int64_t v = 0;
  std::string id;
  int64_t pid = 0;
  std::string secret;
  bool questions = false;
};

struct Launch {
  std::string type;  // "launch" or "refuse"
  std::string url, origin, path, title, code, worker;
  std::string window;  // raw JSON of the window spec; "" for none
  std::string owner, address;
  std::vector<std::string> reach;
  std::string window_key;

  static Launch Refuse(std::string code) {
    Launch l;
    l.type = "refuse";
    l.code = std::move(code);
    return l;
  }
};

struct Frame {
  std::string type, id, name, path, file;
  bool ok = false, native = false;
  std::string served, power, method;
  std::string args;  // raw JSON; "" for none
  bool user = false;
  std::string value, data;  // raw JSON
  std::string code, message, url;
  std::vector<std::string> powers;
  // Not written: its sender sends another frame right after it, and this
  // one waits to go out with that in one write, so the window is woken
  // once for both.
  bool follows = false;
};

base::Result<Hello> DecodeHello(std::string_view line);
base::Result<Frame> DecodeFrame(std::string_view line);
// The same into *out, whose texts are reused (what the line leaves out is
// emptied); *out is unspecified after a failure.
base::Status DecodeFrameInto(std::string_view line, Frame* out);
base::Result<Launch> DecodeLaunch(std::string_view line);
// Compact JSON without the line feed.
std::string EncodeLaunch(const Launch& l);
std::string EncodeFrame(const Frame& f);
// EncodeFrame's text put on the end of *out.
void AppendFrame(std::string* out, const Frame& f);
std::string EncodeHello(const Hello& h);

}  // namespace fernwick::pageapps
