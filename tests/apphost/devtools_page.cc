#include "tests/apphost/devtools_page.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::testing {

namespace {

constexpr size_t kMaxMessage = 256u << 20;
// Events kept unread for Event, the oldest dropped first.
constexpr size_t kKeptEvents = 64;

}  // namespace

std::unique_ptr<DevToolsPage> DevToolsPage::Connect(const std::string& ws_url) {
  // ws://127.0.0.1:port/path
  if (!ws_url.starts_with("ws://")) return nullptr;
  const size_t slash = ws_url.find('/', 5);
  const std::string authority = ws_url.substr(5, slash - 5), path = slash == std::string::npos ? "/" : ws_url.substr(slash);
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos) return nullptr;
  const std::string host = authority.substr(0, colon);
  const int port = std::atoi(authority.c_str() + colon + 1);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<DevToolsPage> page(new DevToolsPage(fd));
  const std::string hello = fmt::format(
      "GET {} HTTP/1.1\r\nHost: {}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
      path, authority);
  if (!page->WriteAll(hello)) return nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The answer's head, up to its empty line.
  // ReadExact fills the buffer up to what it is asked for and takes that.
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    std::string more;
    if (!page->ReadExact(1, &more, until)) return nullptr;
    head += more;
  }
  page->buf_.insert(0, head);
  const size_t end = page->buf_.find("\r\n\r\n");
  if (!page->buf_.starts_with("HTTP/1.1 101")) return nullptr;
  page->buf_.erase(0, end + 4);
  return page;
}

DevToolsPage::~DevToolsPage() { ::close(fd_); }

bool DevToolsPage::WriteAll(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

bool DevToolsPage::ReadExact(size_t n, std::string* out, std::chrono::steady_clock::time_point until) {
  while (buf_.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(got));
  }
  *out = buf_.substr(0, n);
  buf_.erase(0, n);
  return true;
}

bool DevToolsPage::SendText(const std::string& text) {
  std::string frame;
  frame += static_cast<char>(0x81);
  if (text.size() < 126) {
    frame += static_cast<char>(0x80 | text.size());
  } else if (text.size() <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) frame += static_cast<char>((static_cast<uint64_t>(text.size()) >> (8 * i)) & 0xFF);
  }
  std::random_device rd;
  const uint32_t mask_bits = rd();
  char mask[4];
  std::memcpy(mask, &mask_bits, 4);
  frame.append(mask, 4);
  const size_t head = frame.size();
  frame += text;
  for (size_t i = 0; i < text.size(); ++i) frame[head + i] = static_cast<char>(frame[head + i] ^ mask[i % 4]);
  return WriteAll(frame);
}

std::string DevToolsPage::ReadMessage(std::chrono::steady_clock::time_point until) {
  std::string message;
  for (;;) {
    std::string head;
    if (!ReadExact(2, &head, until)) return "";
    const bool fin = (head[0] & 0x80) != 0;
    const int opcode = head[0] & 0x0F;
    uint64_t len = head[1] & 0x7F;
    std::string ext;
    if (len == 126) {
      if (!ReadExact(2, &ext, until)) return "";
      len = (static_cast<uint8_t>(ext[0]) << 8) | static_cast<uint8_t>(ext[1]);
    } else if (len == 127) {
      if (!ReadExact(8, &ext, until)) return "";
      len = 0;
      for (char c : ext) len = (len << 8) | static_cast<uint8_t>(c);
    }
    if (len > kMaxMessage || message.size() + len > kMaxMessage) return "";
    std::string payload;
    if (!ReadExact(static_cast<size_t>(len), &payload, until)) return "";
    if (opcode == 0x8) return "";
    if (opcode == 0x9) {
      // A ping is answered with its payload (masked, as a client's frames are).
      std::string pong(1, static_cast<char>(0x8A));
      pong += static_cast<char>(0x80 | payload.size());
      pong.append(4, '\0');
      pong += payload;
      (void)WriteAll(pong);
      continue;
    }
    if (opcode == 0xA) continue;
    message += payload;
    if (fin) return message;
  }
}

int DevToolsPage::Send(const std::string& method, const std::string& params) {
  const int id = next_++;
  if (!SendText(fmt::format(R"({{"id":{},"method":"{}","params":{}}})", id, method, params))) return 0;
  return id;
}

json::Value DevToolsPage::Answer(int id, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto it = answers_.find(id); it != answers_.end()) {
      json::Value v = std::move(it->second);
      answers_.erase(it);
      return v;
    }
    const std::string text = ReadMessage(until);
    if (text.empty()) return json::Value();
    auto v = json::Read(text);
    if (!v) continue;
    if (!(*v)["id"].IsNumber()) {
      if ((*v)["method"].IsString()) {
        if (events_.size() >= kKeptEvents) events_.pop_front();
        events_.push_back(std::move(*v));
      }
      continue;
    }
    answers_[static_cast<int>((*v)["id"].IntOr(0))] = std::move(*v);
  }
}

json::Value DevToolsPage::Event(const std::string& method, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if ((*it)["method"].StringOr("") != method) continue;
      json::Value params = (*it)["params"];
      events_.erase(it);
      return params;
    }
    const std::string text = ReadMessage(until);
    if (text.empty()) return json::Value();
    auto v = json::Read(text);
    if (!v) continue;
    if ((*v)["id"].IsNumber()) {
      answers_[static_cast<int>((*v)["id"].IntOr(0))] = std::move(*v);
    } else if ((*v)["method"].IsString()) {
      if (events_.size() >= kKeptEvents) events_.pop_front();
      events_.push_back(std::move(*v));
    }
  }
}

json::Value DevToolsPage::Evaluate(const std::string& expression, std::chrono::seconds limit) {
  const int id = Send("Runtime.evaluate", fmt::format(R"({{"expression":{},"awaitPromise":true,"returnByValue":true}})",
                                                      json::Quoted(expression)));
  if (id == 0) return json::Value();
  json::Value a = Answer(id, limit);
  if (!a["result"]["exceptionDetails"].IsNull()) return json::Value();
  return a["result"]["result"]["value"];
}

}  // namespace fernwick::testing
