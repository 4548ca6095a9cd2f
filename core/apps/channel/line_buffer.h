// The lines a connection brings, gathered in one growing buffer.
//
// Fill reads once from the connection, never more than the line being
// gathered can take (max bytes with its line feed); Next hands out the
// whole lines in order. A line over max, or max bytes without a line feed,
// fails with "pageapps: frame over MaxFrame".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/apps/channel/conn.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

class LineBuffer {
 public:
  enum class Got { kBytes, kNothing, kEnd, kFailed };
  // One read from conn: bytes came, nothing waits (EAGAIN), the end of the
  // stream, or a read error.
  Got Fill(Conn& conn, size_t max);
  // The next whole line without its line feed, valid until the next call;
  // nullopt when no whole line is held.
  base::Result<std::optional<std::string_view>> Next(size_t max);
  // Whether bytes after the line handed out last wait to be taken.
  bool Holds() const { return start_ < len_; }

 private:
  std::string buf_;  // the first len_ bytes hold data; those before start_ are taken
  size_t len_ = 0, start_ = 0, scanned_ = 0;
};

}  // namespace fernwick::pageapps
