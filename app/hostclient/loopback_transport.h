// LoopbackTransport: the HTTP exchanges of one loopback client, each on a
// thread the transport owns, their results handed to the run loop.
//
// A short request (Send) reads its whole answer on its thread and hands it
// to `done` on the loop, or nothing when no HTTP answer came (a transport
// failure, a time-out, a body over the limit, no thread free). A stream
// (Open) hands the status of its answer, each chunk of its body and then
// its end to the loop, in the order they arrived, tagged with the stream's
// task id; a stream whose
// chunks the loop has not taken yet holds maxInFlight bytes at most and then
// waits. Cancel ends a transfer early; its end still comes unless the
// transport is gone.
//
// Destroying the transport cancels every transfer and joins its threads:
// what they would still hand over is dropped, and pending `done`s are never
// called. REQUIRES: used and destroyed on the loop's thread; the loop
// outlives the transport.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/loop/loop.h"
#include "lib/base/context.h"
#include "lib/base/thread_set.h"
#include "lib/http/plain_client.h"

namespace fernwick::app::hostclient {

// A request of the transport: what it sends, with the body it owns.
struct LoopbackRequest {
  http::PlainRequest http;  // its body and context are the transport's
  std::string body;
};

// An HTTP answer: its status and whole body.
struct LoopbackAnswer {
  int status = 0;
  std::string body;
  bool operator==(const LoopbackAnswer&) const = default;
};

class LoopbackTransport {
 public:
  struct Limits {
    size_t requests = 16;               // short requests under way at once
    size_t streams = 4;                 // stream threads, cancelled ones included
    size_t maxBody = size_t{64} << 20;  // bytes of a short answer's body
    size_t maxInFlight = size_t{1} << 20;  // stream bytes handed over, not yet taken
  };

  LoopbackTransport(loop::Loop& loop, Limits limits);
  ~LoopbackTransport();
  LoopbackTransport(const LoopbackTransport&) = delete;
  LoopbackTransport& operator=(const LoopbackTransport&) = delete;

  // Sends req; done gets the answer, or nothing.
  void Send(LoopbackRequest req, std::function<void(std::optional<LoopbackAnswer>)> done);

  // Opens a stream with req and gives its task id (from 1, never reused).
  // Its answer's status goes to onHead (before any chunk; nothing when no
  // answer came), its chunks to onData and its end, whatever the reason, to
  // onEnd.
  uint64_t Open(LoopbackRequest req);
  // Ends transfer id (a stream or a request) early; nothing for an ended one.
  void Cancel(uint64_t id);

  std::function<void(uint64_t id, int status)> onHead;
  std::function<void(uint64_t id, std::string bytes)> onData;
  std::function<void(uint64_t id)> onEnd;

 private:
  struct Flow;

  void Finish(uint64_t id, std::optional<LoopbackAnswer> answer);

  loop::Loop& loop_;
  const Limits limits_;
  http::PlainClient client_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::function<void(std::optional<LoopbackAnswer>)>> pending_;
  std::map<uint64_t, std::shared_ptr<Flow>> flows_;  // transfers under way
  base::ThreadSet request_threads_;
  base::ThreadSet stream_threads_;
};

}  // namespace fernwick::app::hostclient
