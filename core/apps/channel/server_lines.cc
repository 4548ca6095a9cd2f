// What the Server does with the lines of a connection: the hello and its
// checks, registration, and the frames it handles itself or relays to the
// window's session. On the loop thread; callbacks that may block go to the
// pool through Ask.
#include <unistd.h>

#include <fmt/format.h>

#include "core/apps/channel/link.h"
#include "core/apps/channel/server.h"
#include "core/apps/store/ids.h"
#include "lib/base/crypto.h"

namespace fernwick::pageapps {

namespace {

constexpr std::string_view kNotOurs = "pageapps: the connecting app is not the one Fernwick installed";

constexpr size_t kKeptFrameRoom = 1 << 20;

std::string LaunchLine(const Launch& l) { return EncodeLaunch(l) + "\n"; }

bool Relayed(const std::string& t) {
  return t == "call" || t == "page" || t == "native" || t == "worker" || t == "answer" || t == "cancel" ||
         t == "questions" || t == "upload";
}

}  // namespace

void Server::Lines(const LinkPtr& link) {
  while (link->Reading() && !link->busy) {
    size_t max = link->state == Link::State::kHello ? kHelloBuffer : kMaxFrame;
    auto line = link->in.Next(max);
    if (!line) {
      // Over the limit: a hello gets no answer, a window loses its connection.
      return End(link);
    }
    if (!*line) return;
    if (link->state == Link::State::kHello) {
      OnHello(link, **line);
    } else {
      handling_ = &link->in;
      OnFrame(link, **line);
      handling_ = nullptr;
      // The room a large frame took is not kept for the small ones after it.
      if (frame_.args.capacity() + frame_.value.capacity() + frame_.data.capacity() > kKeptFrameRoom) {
        frame_ = pageapps::Frame();
      }
    }
  }
}

void Server::OnHello(const LinkPtr& link, std::string_view line) {
  auto decoded = DecodeHello(line);
  if (!decoded || decoded->type != "hello" || decoded->v < 1 || decoded->v > 3) {
    Reply(link, LaunchLine(Launch::Refuse("failed")));
    return End(link);
  }
  link->hello = *decoded;
  link->read_deadline.reset();  // nothing is read while the hello is judged
  Ask(link, [this, link, hello = *decoded]() -> std::function<void()> {
    // A peer of another account learns nothing, not even which ids exist:
    // its account is looked at before the id.
    std::optional<Record> rec;
    Launch answer;
    if (!link->from_child && (!link->peer_known || link->peer_uid != ::geteuid())) {
      Log(link->peer_known ? fmt::format("Refused a launcher: {}: the peer runs as uid {}", kNotOurs, link->peer_uid)
                           : fmt::format("Refused a launcher: {}: SO_PEERCRED failed", kNotOurs));
      answer = Launch::Refuse("untrusted");
    } else if (rec = ValidID(hello.id) && lookup ? lookup(hello.id) : std::nullopt; !rec) {
      answer = Launch::Refuse("unknown");
    } else {
      base::Status trusted;
      if (link->from_child) {
        if (!(hello.v == 3 && hello.id == link->child_id && !link->child_secret.empty() &&
              base::ConstantTimeEqual(hello.secret, link->child_secret))) {
          trusted = std::unexpected(base::Error(std::string(kNotOurs)));
        }
      } else {
        std::string expected;
        {
          std::lock_guard lock(mu_);
          auto it = child_secrets_.find(hello.id);
          if (it != child_secrets_.end()) expected = it->second;
        }
        if (expected.empty() || !base::ConstantTimeEqual(hello.secret, expected)) {
          trusted = std::unexpected(base::Error(fmt::format("{}: no window Fernwick started", kNotOurs)));
        }
      }
      if (!trusted) {
        Log(fmt::format("Refused a launcher for {}: {}", rec->name, trusted.error().message()));
        answer = Launch::Refuse("untrusted");
      } else if (resolve) {
        answer = resolve(*rec);
      } else {
        answer = Launch::Refuse("failed");
      }
    }
    return [this, link, rec, answer] {
      if (link->state == Link::State::kDone) return;
      bool keep = answer.type == "launch" || (answer.type == "refuse" && answer.code == "missing");
      if (!keep) {
        Reply(link, LaunchLine(answer));
        return End(link);
      }
      link->held = rec;
      if (!link->from_child) Adopt(link);
      if (answer.type == "launch") return Register(link, answer);
      Reply(link, LaunchLine(answer));
      link->state = Link::State::kMissing;
      link->read_deadline = Clock::now() + missing_limit;
      Arm(*link);
    };
  });
}

void Server::Adopt(const LinkPtr& link) {
  // The child's pipes, or an earlier socket connection that took them over.
  LinkPtr from;
  for (auto& [key, other] : links_) {
    if (other == link || !other->ended) continue;
    bool pipes = other->from_child && other->child_id == link->hello.id &&
                 base::ConstantTimeEqual(other->child_secret, link->hello.secret);
    bool socket = other->adopted && other->hello.id == link->hello.id &&
                  base::ConstantTimeEqual(other->hello.secret, link->hello.secret);
    if (pipes || socket) {
      from = other;
      break;
    }
  }
  if (!from) return;
  link->ended = std::move(from->ended);
  from->ended = nullptr;
  link->adopted = from->adopted ? from->adopted : from->conn;
  // The pipes' hello limit no longer counts: this connection alone decides
  // the child's life from now on.
  if (from->from_child) Finish(from);
}

void Server::Register(const LinkPtr& link, const Launch& launch) {
  Reply(link, LaunchLine(launch));
  if (link->registered) return;
  link->registered = true;
  link->state = Link::State::kRegistered;
  link->read_deadline.reset();
  LinkPtr older;
  {
    std::lock_guard lock(mu_);
    auto& slot = conns_[link->hello.id];
    older = slot;
    slot = link;
  }
  if (older && older != link) Finish(older);
  if (link->hello.v != 3 || !bridge) return;
  Record held = *link->held;
  const Hello& hello = link->hello;
  SendFn send = [this, weak = std::weak_ptr<Link>(link)](const pageapps::Frame& f) {
    auto l = weak.lock();
    return l && Send(l, f);
  };
  Ask(link, [this, link, held, pid = hello.pid, questions = hello.questions, send]() -> std::function<void()> {
    std::shared_ptr<Session> session = bridge(held, pid, send);
    return [link, session, questions] {
      if (!session) return;
      if (link->state == Link::State::kDone) return session->Close();
      link->session = session;
      if (questions) {
        pageapps::Frame q;
        q.type = "questions";
        q.ok = true;
        session->Frame(q);
      }
    };
  });
}

void Server::OnFrame(const LinkPtr& link, std::string_view line) {
  // One frame is decoded at a time, into the same place.
  if (!DecodeFrameInto(line, &frame_)) return;
  const pageapps::Frame* f = &frame_;
  const std::string& t = f->type;
  const bool registered = link->registered;
  if (Relayed(t)) {
    if (link->session) link->session->Frame(*f);
    return;
  }
  // The record as the store has it now, else as it was at the hello.
  auto fresh = [this, id = link->hello.id, held = *link->held]() -> Record {
    auto r = lookup ? lookup(id) : std::nullopt;
    return r ? *r : held;
  };
  if (t == "open") {
    if (!registered || !open_url) return;
    Ask(link, [this, fresh, url = f->url]() -> std::function<void()> {
      open_url(fresh(), url);
      return nullptr;
    });
  } else if (t == "reveal") {
    if (!registered || !reveal) return;
    Ask(link, [this, fresh]() -> std::function<void()> {
      reveal(fresh());
      return nullptr;
    });
  } else if (t == "locate") {
    Ask(link, [this, link, id = link->hello.id, path = f->path]() -> std::function<void()> {
      auto r = lookup ? lookup(id) : std::nullopt;
      if (!r || !locate) {
        return [this, link] {
          if (link->state == Link::State::kDone) return;
          Reply(link, LaunchLine(Launch::Refuse("unknown")));
          End(link);
        };
      }
      Launch l = locate(*r, path);
      std::optional<Record> again;
      if (l.type == "launch") again = lookup(id);
      return [this, link, l, again] {
        if (link->state == Link::State::kDone) return;
        if (l.type != "launch") return Reply(link, LaunchLine(l));
        if (again) link->held = again;
        Register(link, l);
      };
    });
  } else if (t == "flushed") {
    std::lock_guard lock(link->mu);
    if (!link->flushed) link->flushed = f->ok;
    link->cv.notify_all();
  } else if (t == "uninstall") {
    Ask(link, [this, link, id = link->hello.id]() -> std::function<void()> {
      auto r = lookup ? lookup(id) : std::nullopt;
      bool failed = false;
      if (r) {
        failed = !uninstall;
        if (uninstall) {
          if (auto st = uninstall(*r); !st) {
            Log(fmt::format("Could not uninstall {}: {}", r->name, st.error().message()));
            failed = true;
          }
        }
      }
      return [this, link, failed] {
        if (link->state == Link::State::kDone) return;
        if (failed) return Reply(link, LaunchLine(Launch::Refuse("failed")));
        pageapps::Frame done;
        done.type = "done";
        Reply(link, EncodeFrame(done) + "\n");
        End(link);
      };
    });
  }
}

}  // namespace fernwick::pageapps
