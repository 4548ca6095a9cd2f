// The app host library's end of the core's launcher socket: connect, say
// hello (with the secret the core gave this window), read the one answer,
// then JSON lines both ways. Before the launch, replies are read a byte at a
// time under a 10 s receive limit, so that nothing after the answer's line
// feed is taken from the socket; after it, Listen's reader owns every byte
// that arrives. Writes never raise SIGPIPE.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/apphost/launch_record.h"

namespace fernwick::apphost {

enum class LinkError {
  kNoHost,         // making or connecting the socket failed
  kProtocolError,  // a line was not written, or a reply not read whole
  kUndecodable,    // the reply is not a Launch
};

// The longest socket path (the address's 108-byte field keeps 103 of them,
// as the launchers' protocol allows everywhere).
inline constexpr size_t kMaxSocketPath = 103;
// The longest reply line read before the launch.
inline constexpr size_t kMaxReplyLine = 65535;
// Bytes the reader holds without a line feed before it gives up.
inline constexpr size_t kMaxPending = 32u << 20;

class HostLink {
 public:
  // Connected, with the 10 s receive limit; kNoHost otherwise.
  static std::expected<std::unique_ptr<HostLink>, LinkError> Connect(const std::string& path);
  // Closes the socket; a reader running ends (its handler gets its end).
  ~HostLink();
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // Writes {"type":"hello","v":3,"id":…,"pid":…,"secret":…} and decodes the
  // one reply; the receive limit is then lifted.
  std::expected<Launch, LinkError> Hello(std::string_view id, long pid, std::string_view secret);
  // Writes text and a line feed: true when every byte went out.
  bool Send(std::string_view text);
  bool Send(const Outgoing& o) { return Send(EncodeOutgoing(o)); }
  // The next reply line (without its line feed).
  std::expected<std::string, LinkError> ReadLine();
  // Writes o and decodes the one reply.
  std::expected<Launch, LinkError> Ask(const Outgoing& o);
  // Starts the reader: each line, in order, then none once at the end (end
  // of stream, a read error, or kMaxPending bytes without a line feed). The
  // handler runs on the reader's thread; once only.
  void Listen(std::function<void(std::optional<std::string> line)> handler);

  int fd() const { return fd_; }

 private:
  explicit HostLink(int fd) : fd_(fd) {}
  std::expected<Launch, LinkError> Reply();

  const int fd_;
  std::thread reader_;
};

}  // namespace fernwick::apphost
