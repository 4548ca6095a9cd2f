// ConnStream: a Conn seen as a Beast SyncReadStream, so that Beast's
// parsers read requests and answers from it. A read past the connection's
// deadline fails with beast::error::timeout, the end of the stream with
// asio's eof, any other failure as a reset connection.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include "lib/http/conn.h"

namespace http {

struct ConnStream {
  Conn* conn;

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers, boost::beast::error_code& ec) {
    ec = {};
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      auto r = conn->Read(static_cast<char*>(b.data()), b.size());
      if (!r) {
        ec = r.error().Is(base::kTimeout) ? boost::beast::error::timeout
                                          : boost::beast::error_code(boost::asio::error::connection_reset);
        return 0;
      }
      if (*r == 0) ec = boost::asio::error::eof;
      return *r;
    }
    return 0;
  }

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers) {
    boost::beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::beast::system_error(ec);
    return n;
  }
};

}  // namespace http
