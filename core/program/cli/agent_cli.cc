#include "core/program/cli/agent_cli.h"
#include "core/program/cli/terminal_text.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/system/config/config.h"
#include "core/system/peer_check/endpoint.h"
#include "core/system/peer_check/owned_by.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::client {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kUsage =
    "usage: fernwick agent status <turnId> <text>\n"
    "   or: fernwick agent done <turnId> [--note <text>]\n"
    "\n"
    "status  Say what the turn is doing now\n"
    "done    Say the turn is finished\n";

constexpr size_t kMaxText = 200;
constexpr size_t kMaxAnswer = 8192;
constexpr int kPeerLookups = 400;
constexpr std::chrono::milliseconds kPeerLookupPause{5};

int Usage(std::FILE* err) {
  fmt::print(err, "{}", kUsage);
  return 1;
}

bool TurnID(std::string_view id) {
  if (!base::HasPrefix(id, "turn_")) return false;
  std::string_view hex = id.substr(5);
  if (hex.size() < 16 || hex.size() > 32) return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string JoinTrimmed(const std::vector<std::string>& args, size_t from, std::string first = {}) {
  std::vector<std::string> words;
  if (!first.empty()) words.push_back(std::move(first));
  for (size_t i = from; i < args.size(); ++i) words.push_back(args[i]);
  return base::TrimSpace(base::Join(words, " "));
}

// The first n characters of text (whole UTF-8 sequences).
std::string FirstCharacters(const std::string& text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == n) return text.substr(0, i);
  }
  return text;
}

// Refuses a connection whose far end (the listener) is not held by this
// account. Right after the connect the listener's end may not exist yet (the
// kernel makes it when it takes the handshake's last packet), so a missing
// end is looked for again for a short while; one of another account is
// refused at once.
base::Status OwnListener(const http::Conn& conn) {
  auto local = peeruid::ParseEndpoint(conn.local_addr());
  auto remote = peeruid::ParseEndpoint(conn.remote_addr());
  if (!local || !remote) return base::Fail("cannot tell who listens on " + conn.remote_addr());
  const uint32_t self = peeruid::SelfAccount().uid;
  for (int attempt = 0; attempt < kPeerLookups; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kPeerLookupPause);
    auto peer = peeruid::FindPeerSocket(*local, *remote);
    if (!peer) return base::FailWrap("cannot tell who listens on " + conn.remote_addr(), peer.error());
    if (!*peer) continue;
    if ((*peer)->uid != self) {
      return base::Fail("the program listening on " + conn.remote_addr() + " runs under another account");
    }
    return base::Ok();
  }
  return base::Fail("cannot tell who listens on " + conn.remote_addr());
}

}  // namespace

base::Result<AgentTarget> FindAgentTarget(const std::string& config_dir) {
  auto text = base::ReadFile(fp::Join(config_dir, "config.json"));
  if (!text) return base::FailWrap("cannot read the settings", text.error());
  auto v = json::Read(*text);
  if (!v) return base::FailWrap("cannot read the settings", v.error());
  if (!v->IsObject()) return base::Fail("cannot read the settings: config.json holds no settings object");
  int64_t port = 0;
  if (const json::Value* p = v->object().Find("port"); p && !p->IsNull()) {
    if (!p->IsNumber() || !p->number().IsInteger() || p->number().value() < 0 || p->number().value() > 65535) {
      return base::Fail("cannot read the settings: the port is not a port number");
    }
    port = static_cast<int64_t>(p->number().value());
  }
  if (port == 0) return base::Fail("Fernwick has not chosen a port yet");
  auto token = base::ReadFileLimited(fp::Join(config_dir, "agent-token"), 4096);
  if (!token) return base::FailWrap("cannot read the agent token", token.error());
  std::string t = base::TrimSpace(*token);
  if (t.empty()) return base::Fail("the agent token is empty");
  return AgentTarget{static_cast<int>(port), std::move(t)};
}

int RunAgent(const std::string& config_dir, const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.size() < 2 || (args[0] != "status" && args[0] != "done")) return Usage(err);
  const std::string& action = args[0];
  const std::string& turn = args[1];
  if (!TurnID(turn)) {
    fmt::print(err, "fernwick agent {}: {} is not a turn id.\n", action, base::Quote(turn));
    return 1;
  }
  json::Object body;
  if (action == "done") {
    std::string note;
    if (args.size() > 2) {
      const std::string& third = args[2];
      if (base::HasPrefix(third, "--note=")) {
        note = JoinTrimmed(args, 3, third.substr(7));
      } else if (third == "--note" && args.size() > 3) {
        note = JoinTrimmed(args, 3);
      } else {
        return Usage(err);
      }
    }
    body.Set("note", json::Value(FirstCharacters(note, kMaxText)));
  } else {
    std::string text = JoinTrimmed(args, 2);
    if (text.empty()) return Usage(err);
    body.Set("text", json::Value(FirstCharacters(text, kMaxText)));
  }
  auto target = FindAgentTarget(config_dir);
  if (!target) {
    fmt::print(err, "fernwick agent {}: {}\n", action, ForTerminal(target.error().message()));
    return 2;
  }
  std::string payload = json::Write(body).value_or("{}");
  http::PlainRequest req;
  req.method = "POST";
  req.port = target->port;
  req.target = "/_/agent/v1/turns/" + turn + "/" + action;
  req.header.Set("Content-Type", "application/json");
  req.header.Set("Authorization", "Bearer " + target->token);
  req.body = payload;
  req.timeout = std::chrono::seconds(10);
  req.check_connection = OwnListener;
  http::PlainClient client;
  auto answer = client.Fetch(req, kMaxAnswer);
  if (!answer) {
    fmt::print(err, "fernwick agent {}: Fernwick is not running: {}\n", action,
               ForTerminal(answer.error().message()));
    return 2;
  }
  if (answer->status == 200) {
    fmt::print(out, "ok {}\n", turn);
    return 0;
  }
  if (answer->status == 404) {
    fmt::print(err, "fernwick agent {}: no turn is running under {}.\n", action, turn);
    return 2;
  }
  fmt::print(err, "fernwick agent {}: Fernwick refused the report ({}).\n", action, answer->status);
  return 2;
}

std::optional<int> AgentDispatch(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "agent") return std::nullopt;
  auto dir = config::Dir();
  if (!dir) {
    fmt::print(stderr, "fernwick agent: cannot resolve the config dir: {}\n", ForTerminal(dir.error().message()));
    return 2;
  }
  return RunAgent(*dir, std::vector<std::string>(args.begin() + 1, args.end()), stdout, stderr);
}

}  // namespace fernwick::client
