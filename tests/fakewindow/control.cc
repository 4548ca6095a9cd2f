#include "tests/fakewindow/control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::testing {

namespace {

bool Ended(std::chrono::steady_clock::time_point end) { return std::chrono::steady_clock::now() >= end; }

}  // namespace

FakeWindow::Time FakeWindow::Deadline(Limit limit) {
  if (limit == kUntilItComes) return Time::max();
  return std::chrono::steady_clock::now() + limit;
}

std::unique_ptr<FakeWindow> FakeWindow::Connect(const std::string& home, const std::string& id, Limit limit) {
  const Time end = Deadline(limit);
  const std::string file = fmt::format("{}/fakewindow-{}.port", home, id);
  for (;;) {
    auto text = base::ReadFile(file);
    if (text && !text->empty()) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(std::stoi(*text)));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return std::unique_ptr<FakeWindow>(new FakeWindow(fd));
      }
      if (fd >= 0) ::close(fd);
    }
    if (std::chrono::steady_clock::now() >= end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FakeWindow::~FakeWindow() {
  if (fd_ >= 0) ::close(fd_);
}

void FakeWindow::Send(const std::string& frame) {
  std::string line = frame + "\n";
  size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::send(fd_, line.data() + off, line.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

void FakeWindow::Call(const std::string& id, const std::string& power, const std::string& method,
                      const std::string& args, bool user) {
  std::string f = fmt::format(R"({{"type":"call","id":{},"power":{},"method":{})", json::Quoted(id),
                              json::Quoted(power), json::Quoted(method));
  if (!args.empty()) f += ",\"args\":" + args;
  if (user) f += ",\"user\":true";
  Send(f + "}");
}

void FakeWindow::Page(const std::string& load, const std::string& served) {
  Send(fmt::format(R"({{"type":"page","id":{},"served":{}}})", json::Quoted(load), json::Quoted(served)));
}

std::string FakeWindow::LoadPage(const std::string& load) {
  const size_t before = notes_.size();
  Send(fmt::format(R"({{"type":"fake.page","id":{}}})", json::Quoted(load)));
  const Time end = Deadline(kWait);
  while (notes_.size() == before) {
    if (Ended(end) || !ReadLine(end)) return "";
  }
  return std::string(notes_.back()["served"].StringOr(""));
}

std::optional<std::vector<FakeWindow::RunCall>> FakeWindow::Run(const std::vector<std::string>& call_frames,
                                                                Limit limit, double* total_us) {
  std::string line = R"({"type":"fake.run","calls":[)";
  for (size_t i = 0; i < call_frames.size(); ++i) {
    if (i > 0) line += ',';
    line += call_frames[i];
  }
  const size_t before = notes_.size();
  Send(line + "]}");
  const Time end = Deadline(limit);
  for (;;) {
    while (notes_.size() > before) {
      json::Value note = notes_[before];
      notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(before));
      if (note["fake"].StringOr("") != "run") continue;
      std::vector<RunCall> out;
      if (const json::Value* calls = note.Find("calls"); calls && calls->IsArray()) {
        for (const json::Value& c : calls->array()) {
          RunCall rc;
          rc.us = c["us"].DoubleOr(0);
          if (const json::Value* frames = c.Find("frames"); frames && frames->IsArray()) {
            for (const json::Value& f : frames->array()) {
              auto v = json::Read(f.StringOr(""));
              rc.frames.push_back(v ? *v : json::Value(f.StringOr("")));
            }
          }
          if (const json::Value* at = c.Find("at"); at && at->IsArray()) {
            for (const json::Value& u : at->array()) rc.at_us.push_back(u.DoubleOr(0));
          }
          out.push_back(std::move(rc));
        }
      }
      if (total_us) *total_us = note["us"].DoubleOr(0);
      return out;
    }
    if (Ended(end) || !ReadLine(end)) return std::nullopt;
  }
}

bool FakeWindow::ReadLine(Time end) {
  for (;;) {
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      auto v = json::Read(line);
      json::Value got = v ? *v : json::Value(line);
      if (got.IsObject() && got.object().Contains("fake")) {
        notes_.push_back(std::move(got));
      } else {
        lines_.push_back(std::move(got));
      }
      return true;
    }
    // What waits is read even at the end; poll takes an int of
    // milliseconds, so a longer wait goes in slices.
    const Time now = std::chrono::steady_clock::now();
    const Limit left = end > now ? std::chrono::duration_cast<Limit>(end - now) : Limit(0);
    const Limit slice = std::min(left, Limit(60000));
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(slice.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      if (slice == left) return false;
      continue;
    }
    char chunk[65536];
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(got));
  }
}

json::Value FakeWindow::Find(const std::function<bool(const json::Value&)>& fits, size_t from, Limit limit,
                             size_t* at) {
  const Time end = Deadline(limit);
  size_t i = from;
  for (;;) {
    for (; i < lines_.size(); ++i) {
      if (fits(lines_[i])) {
        if (at) *at = i;
        return lines_[i];
      }
    }
    if (Ended(end) || !ReadLine(end)) return json::Value();
  }
}

json::Value FakeWindow::Reply(const std::string& call_id, Limit limit) {
  return Find(
      [&](const json::Value& v) { return v["type"].StringOr("") == "reply" && v["id"].StringOr("") == call_id; }, 0,
      limit);
}

size_t FakeWindow::Count(const std::function<bool(const json::Value&)>& fits) {
  while (ReadLine(std::chrono::steady_clock::now())) {
  }
  size_t n = 0;
  for (const auto& v : lines_) n += fits(v);
  return n;
}

}  // namespace fernwick::testing
