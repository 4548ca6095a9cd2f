// What the Server keeps of one connection (inside the channel package only).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/apps/channel/conn.h"
#include "core/apps/channel/line_buffer.h"
#include "core/apps/channel/protocol.h"
#include "core/apps/channel/session.h"
#include "core/apps/store/record.h"

namespace fernwick::pageapps {

// The most output queued for one window; a send past it fails.
inline constexpr size_t kMaxQueued = 3 * kMaxFrame;
// Past this much queued output the window's frames are not read until it
// takes its answers in.
inline constexpr size_t kPauseReadingAt = 1 << 20;

struct Link {
  enum class State {
    kHello,       // reading the first line
    kMissing,     // refused "missing": waits for "locate" or "uninstall"
    kRegistered,  // the app's live window
    kClosing,     // writing what is queued, then closed
    kDone,
  };
  using Time = std::chrono::steady_clock::time_point;

  Link(std::shared_ptr<Conn> c, bool child) : conn(std::move(c)), from_child(child) {}

  const std::shared_ptr<Conn> conn;
  const bool from_child;
  std::string child_id, child_secret;  // the child's, when from_child
  std::function<void()> ended;         // run on the loop once done
  // A socket connection of a window child the core started: the child's
  // pipes it took over, whose ended it now runs.
  std::shared_ptr<Conn> adopted;

  // The loop's alone.
  uint64_t key = 0;
  State state = State::kHello;
  bool busy = false;      // a task of the pool works for this connection
  uint64_t asks = 0;      // tasks asked for so far
  bool paused = false;    // too much output waits: reading stops
  bool readable = true;   // no read has met EAGAIN since the last edge
  bool write_due = false; // on the loop's list of connections to write to
  uint32_t peer_uid = static_cast<uint32_t>(-1);
  bool peer_known = false;
  LineBuffer in;
  pageapps::Hello hello;
  std::optional<Record> held;
  bool registered = false;
  std::shared_ptr<Session> session;
  std::optional<Time> read_deadline, write_deadline, queued;

  // Output, written by the loop and by senders on other threads.
  std::mutex out_mu;
  std::string out;  // bytes from out_at on wait to be written
  size_t out_at = 0;
  bool open = true;    // sends accepted
  bool failed = false; // a write failed
  bool dirty = false;  // on the Server's dirty list
  bool holding = false;  // what waits is a sender's, held for its next frame

  // Flush and Quit wait on these.
  std::mutex flushing;  // one flush at a time
  std::mutex mu;        // guards flushed and done
  std::condition_variable cv;
  std::optional<bool> flushed;
  bool done = false;

  bool Reading() const { return state == State::kHello || state == State::kMissing || state == State::kRegistered; }
  void MarkDone() {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }
  // True when done came before the deadline (none: for ever).
  bool WaitDone(std::optional<Time> deadline) {
    std::unique_lock lock(mu);
    if (!deadline) {
      cv.wait(lock, [&] { return done; });
      return true;
    }
    return cv.wait_until(lock, *deadline, [&] { return done; });
  }
};

}  // namespace fernwick::pageapps
