#include "app/delegate/bus_owner.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace fernwick::app::delegate {
namespace {

// A method call to the bus daemon in the wire format of the bus, little
// endian: the fixed header, the header fields, the body.
class CallWriter {
 public:
  CallWriter(uint32_t serial, std::string_view member, std::string_view arg) {
    buf_ = {'l', 1, 0, 1};
    u32(0);  // body length, set below
    u32(serial);
    u32(0);  // length of the header fields, set below
    const size_t fieldsStart = buf_.size();
    field(1, 'o', "/org/freedesktop/DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', member);
    field(6, 's', "org.freedesktop.DBus");
    if (!arg.empty()) field(8, 'g', "s");
    set(12, static_cast<uint32_t>(buf_.size() - fieldsStart));
    align(8);
    const size_t bodyStart = buf_.size();
    if (!arg.empty()) str(arg);
    set(4, static_cast<uint32_t>(buf_.size() - bodyStart));
  }
  const std::string& bytes() const { return buf_; }

 private:
  void align(size_t n) { buf_.resize((buf_.size() + n - 1) / n * n, '\0'); }
  void u32(uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void set(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_[at + i] = static_cast<char>(v >> (8 * i));
  }
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    buf_.append(s);
    buf_.push_back('\0');
  }
  void sig(std::string_view s) {
    buf_.push_back(static_cast<char>(s.size()));
    buf_.append(s);
    buf_.push_back('\0');
  }
  void field(char code, char type, std::string_view value) {
    align(8);
    buf_.push_back(code);
    sig(std::string_view(&type, 1));
    if (type == 'g') {
      sig(value);
    } else {
      str(value);
    }
  }
  std::string buf_;
};

// One message read from the bus: its type, the serial it replies to and
// its body, in the byte order the message names.
struct Message {
  uint8_t type = 0;
  uint32_t replyTo = 0;
  bool little = true;
  std::string_view body;
};

uint32_t U32(std::string_view b, size_t at, bool little) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t byte = static_cast<unsigned char>(b[at + i]);
    v |= little ? byte << (8 * i) : byte << (8 * (3 - i));
  }
  return v;
}

size_t Align(size_t at, size_t n) { return (at + n - 1) / n * n; }

// The whole message at the start of b: its length, 0 while more is needed,
// or none when it cannot be read.
std::optional<size_t> MessageLength(std::string_view b) {
  if (b.size() < 16) return 0;
  if (b[0] != 'l' && b[0] != 'B') return std::nullopt;
  const bool little = b[0] == 'l';
  const uint64_t fields = U32(b, 12, little), body = U32(b, 4, little);
  if (fields > (1u << 26) || body > (1u << 27)) return std::nullopt;
  const uint64_t total = Align(16 + fields, 8) + body;
  return b.size() < total ? 0 : total;
}

// The header fields are walked for the reply serial alone; a field of a
// type this does not know ends the reading.
std::optional<Message> Parse(std::string_view b) {
  Message m;
  m.little = b[0] == 'l';
  m.type = static_cast<uint8_t>(b[1]);
  const size_t end = 16 + U32(b, 12, m.little);
  size_t at = 16;
  while (at < end) {
    at = Align(at, 8);
    if (at + 3 > end) return std::nullopt;
    const char code = b[at], len = b[at + 1];
    if (len != 1) return std::nullopt;
    const char type = b[at + 2];
    at += 4;
    switch (type) {
      case 'u':
        at = Align(at, 4);
        if (at + 4 > end) return std::nullopt;
        if (code == 5) m.replyTo = U32(b, at, m.little);
        at += 4;
        break;
      case 's':
      case 'o':
        at = Align(at, 4);
        if (at + 4 > end) return std::nullopt;
        at += 4 + static_cast<size_t>(U32(b, at, m.little)) + 1;
        break;
      case 'g':
        if (at >= end) return std::nullopt;
        at += 1 + static_cast<unsigned char>(b[at]) + 1;
        break;
      default: return std::nullopt;
    }
  }
  if (at > end) return std::nullopt;
  m.body = b.substr(Align(end, 8));
  return m;
}

// The socket the address names, or none.
std::optional<sockaddr_un> SocketOf(std::string_view address, socklen_t& len) {
  // The first of the addresses given that this speaks.
  while (!address.empty()) {
    const size_t semi = address.find(';');
    std::string_view one = address.substr(0, semi);
    address = semi == std::string_view::npos ? std::string_view() : address.substr(semi + 1);
    if (!one.starts_with("unix:")) continue;
    one.remove_prefix(5);
    while (!one.empty()) {
      const size_t comma = one.find(',');
      const std::string_view kv = one.substr(0, comma);
      one = comma == std::string_view::npos ? std::string_view() : one.substr(comma + 1);
      const bool abstract = kv.starts_with("abstract=");
      if (!abstract && !kv.starts_with("path=")) continue;
      const std::string_view path = kv.substr(kv.find('=') + 1);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      // Escaped bytes (%XX) are not read: such an address is left to others.
      if (path.empty() || path.size() + 1 > sizeof a.sun_path || path.find('%') != std::string_view::npos)
        return std::nullopt;
      std::memcpy(a.sun_path + (abstract ? 1 : 0), path.data(), path.size());
      len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
      return a;
    }
  }
  return std::nullopt;
}

}  // namespace

BusOwnerAnswer BusNameOwnerPid(const std::string& address, const std::string& name,
                               std::chrono::milliseconds bound) {
  BusOwnerAnswer answer;
  socklen_t len = 0;
  auto where = SocketOf(address, len);
  if (!where) return answer;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return answer;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&*where), len) != 0 && errno != EINPROGRESS) return answer;

  // The login, the bus's greeting and the question go in one write: the
  // bus reads them in turn, so one round trip answers.
  std::string hexUid;
  for (char c : std::to_string(::getuid())) hexUid += fmt::format("{:02x}", static_cast<unsigned char>(c));
  std::string out = std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\nBEGIN\r\n";
  out += CallWriter(1, "Hello", "").bytes();
  out += CallWriter(2, "GetConnectionUnixProcessID", name).bytes();

  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto wait = [&](short events) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) == 1 && !(p.revents & POLLNVAL);
  };
  size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait(POLLOUT)) return answer;
    } else {
      return answer;
    }
  }

  // The bus's answers, bounded: the login line, then messages until the
  // reply to the question.
  constexpr size_t kMost = 1 << 20;
  std::string in;
  bool loggedIn = false;
  for (;;) {
    if (!loggedIn) {
      const size_t eol = in.find("\r\n");
      if (eol != std::string::npos) {
        if (!in.starts_with("OK ")) return answer;
        in.erase(0, eol + 2);
        loggedIn = true;
      }
    }
    while (loggedIn) {
      auto whole = MessageLength(in);
      if (!whole) return answer;
      if (*whole == 0) break;
      auto m = Parse(std::string_view(in).substr(0, *whole));
      if (!m) return answer;
      if (m->replyTo == 2 && m->type == 2) {
        if (m->body.size() < 4) return answer;
        answer.reached = true;
        answer.pid = U32(m->body, 0, m->little);
        return answer;
      }
      if (m->replyTo == 2 && m->type == 3) {  // an error: nobody owns the name
        answer.reached = true;
        return answer;
      }
      in.erase(0, *whole);
    }
    if (in.size() > kMost || !wait(POLLIN)) return answer;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      in.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return answer;
    }
  }
}

}  // namespace fernwick::app::delegate
