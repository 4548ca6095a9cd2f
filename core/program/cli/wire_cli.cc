#include "core/program/cli/wire_cli.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>

#include <fmt/format.h>

#include "core/system/config/config.h"
#include "core/program/cli/help.h"
#include "core/program/cli/output_watch.h"
#include "core/program/cli/wire_flags.h"
#include "core/program/cli/wire_probe.h"
#include "core/program/cli/wire_sender.h"
#include "core/program/cli/wire_serve.h"
#include "core/program/cli/wire_stream.h"
#include "core/program/cli/terminal_text.h"
#include "lib/base/quote.h"
#include "lib/base/signal_context.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::client {

namespace {

constexpr auto kWhereLimit = std::chrono::seconds(15);
constexpr size_t kMaxPayload = 1'114'112;

// The flags and the one file of a command, or its exit code.
struct Parsed {
  WireFlags flags;
  WireLookup lookup;
};
std::variant<Parsed, int> Parse(const WireEnv& env, const std::string& command, const std::vector<std::string>& args) {
  auto flags = WireParseFlags(command, args, env.err);
  if (!flags) return 1;
  if (flags->positional.size() != 1) {
    fmt::print(env.err, "{}", WireUsage());
    return 1;
  }
  auto file = WireTargetPath(flags->positional[0]);
  if (!file) {
    fmt::print(env.err, "fernwick wire: cannot resolve {}: {}\n", ForTerminal(flags->positional[0]),
               ForTerminal(file.error().message()));
    return 1;
  }
  Parsed p{.flags = std::move(*flags)};
  p.lookup = WireLookup{.config_path = env.config_path,
                        .local_roots_path = env.local_roots_path,
                        .file = std::move(*file),
                        .port = p.flags.port,
                        .origin = p.flags.origin};
  return p;
}

// The candidates, after the ambiguity check unless --port was given; or
// the exit code of a failure, already printed.
std::variant<std::vector<WireCandidate>, int> Candidates(const WireEnv& env, const base::Context& ctx,
                                                         const WireLookup& l) {
  auto cands = WireResolveCandidates(l);
  if (!cands) {
    fmt::print(env.err, "fernwick wire: {}\n", ForTerminal(cands.error().message()));
    return 1;
  }
  if (!l.port) {
    if (auto amb = WireAmbiguity(WireClient(), ctx, *cands, l.file); !amb) return WireReport(env.err, l.file, amb.error());
  }
  return std::move(*cands);
}

int StatusCode(int status) {
  if (status == 200) return 0;
  return status == 404 ? 4 : status == 409 ? 5 : 6;
}

int Where(const WireEnv& env, const std::vector<std::string>& args) {
  auto parsed = Parse(env, "where", args);
  if (auto* code = std::get_if<int>(&parsed)) return *code;
  const WireLookup& l = std::get<Parsed>(parsed).lookup;
  base::Context ctx = base::WithTimeout(env.ctx, kWhereLimit);
  auto cands = Candidates(env, ctx, l);
  if (auto* code = std::get_if<int>(&cands)) return *code;
  auto answer = WireTry(std::get<0>(cands), "text/event-stream", [&](const WireCandidate& c) {
    return WireSubscribe(WireClient(), ctx, c, l.file, false, "", "");
  });
  if (!answer) {
    if (env.ctx.Done()) return 0;
    if (ctx.Done()) {
      fmt::print(env.err, "fernwick wire: gave up looking for {}\n", ForTerminal(l.file));
      return 6;
    }
    return WireReport(env.err, l.file, answer.error());
  }
  int status = answer->resp->status;
  answer->resp.reset();
  std::string line = R"({"anchor":)" + json::Quoted(answer->cand.anchor, true) + R"(,"file":)" +
                     json::Quoted(l.file, true) + R"(,"origin":)" + json::Quoted(answer->cand.Origin(), true) +
                     R"(,"state":)" + (status == 200 ? std::string(R"("live")") : std::string(R"("refused")"));
  if (status != 200) line += fmt::format(R"(,"status":{})", status);
  fmt::print(env.out, "{}}}\n", line);
  return StatusCode(status);
}

int Listen(const WireEnv& env, const std::vector<std::string>& args) {
  auto parsed = Parse(env, "listen", args);
  if (auto* code = std::get_if<int>(&parsed)) return *code;
  const Parsed& p = std::get<Parsed>(parsed);
  // Frames gathered from what the stream had ready are written together,
  // before the next read waits: each is out as soon as it arrived. Once
  // the output is closed (a reader such as head has had enough) or cannot
  // be written, listening ends.
  WireEnv own = env;
  own.ctx = base::WithCancel(env.ctx);
  int write_errno = 0;
  std::string lines;
  WireStreamOptions o{.lookup = p.lookup, .handler = p.flags.handler};
  // Frames are JSON lines for programs; a person reading them on a
  // terminal gets each line without what the terminal would act on.
  const bool terminal = OnTerminal(env.out);
  o.on_frame = [&](const WireFrame&, const std::string& raw) {
    if (terminal) {
      lines += ForTerminal(WireOneLine(raw));
    } else {
      WireAppendOneLine(&lines, raw);
    }
    lines += '\n';
  };
  o.on_drained = [&] {
    if (write_errno != 0) return;
    errno = 0;
    size_t put = std::fwrite(lines.data(), 1, lines.size(), env.out);
    if (put != lines.size() || std::fflush(env.out) != 0) {
      write_errno = errno != 0 ? errno : EIO;
      own.ctx.Cancel();
    }
    lines.clear();
  };
  int code = 0;
  {
    OutputWatch watch(::fileno(env.out), own.ctx);
    code = WireStream(own, o);
    if (watch.Closed()) return 0;
  }
  if (write_errno == 0) return code;
  if (write_errno == EPIPE) return 0;
  fmt::print(env.err, "fernwick wire listen: cannot write the frames: {}\n", std::strerror(write_errno));
  return 1;
}

// The payload on standard input: nothing for a terminal or no input.
base::Result<std::optional<std::string>> ReadPayload(const WireEnv& env) {
  struct stat st;
  if (env.stdin_fd < 0 || ::fstat(env.stdin_fd, &st) != 0 || ::isatty(env.stdin_fd)) return std::nullopt;
  std::string data;
  char buf[65536];
  int done_fd = env.ctx.DoneFd();
  while (data.size() <= kMaxPayload) {
    pollfd fds[2] = {{env.stdin_fd, POLLIN, 0}, {done_fd, POLLIN, 0}};
    int n = ::poll(fds, done_fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (env.ctx.Done()) return base::Fail("interrupted while reading the payload from stdin");
    ssize_t got = ::read(env.stdin_fd, buf, std::min(sizeof buf, kMaxPayload + 1 - data.size()));
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return base::Fail(std::string("cannot read the payload from stdin: ") + std::strerror(errno));
    }
    if (got == 0) break;
    data.append(buf, static_cast<size_t>(got));
  }
  if (data.size() > kMaxPayload) data.resize(kMaxPayload);
  std::string trimmed = base::TrimSpace(data);
  if (trimmed.empty()) return std::nullopt;
  if (!json::Valid(trimmed)) return base::Fail("the payload on stdin is not valid JSON");
  return std::optional<std::string>(std::move(trimmed));
}

int Send(const WireEnv& env, const std::vector<std::string>& args) {
  auto parsed = Parse(env, "send", args);
  if (auto* code = std::get_if<int>(&parsed)) return *code;
  const Parsed& p = std::get<Parsed>(parsed);
  if (!p.flags.type.starts_with("wire/")) {
    fmt::print(env.err, "fernwick wire send: --type must start with \"wire/\" (got {})\n", base::Quote(p.flags.type));
    return 1;
  }
  auto payload = ReadPayload(env);
  if (!payload) {
    fmt::print(env.err, "fernwick wire send: {}\n", ForTerminal(payload.error().message()));
    return env.ctx.Done() ? 0 : 1;
  }
  WireFrameFields f{.type = p.flags.type,
                    .id = p.flags.id.empty() ? NewWireID() : p.flags.id,
                    .file = p.lookup.file,
                    .text = p.flags.text,
                    .payload = std::move(*payload)};
  auto body = EncodeWireFrame(f, true);
  if (!body) {
    fmt::print(env.err, "fernwick wire send: {}\n", ForTerminal(body.error().message()));
    return 1;
  }
  auto cands = Candidates(env, env.ctx, p.lookup);
  if (auto* code = std::get_if<int>(&cands)) return *code;
  http::PlainClient client;
  auto answer = WireTryOf<http::PlainAnswer>(std::get<0>(cands), "application/json", [&](const WireCandidate& c) {
    return WirePost(client, c, *body);
  });
  if (!answer) return env.ctx.Done() ? 0 : WireReport(env.err, p.lookup.file, answer.error());
  std::string text = base::TrimSpace(answer->resp->body);
  fmt::print(env.out, "{}\n", OnTerminal(env.out) ? ForTerminal(text) : text);
  std::fflush(env.out);
  int status = answer->resp->status;
  if (status != 200) return StatusCode(status);
  auto v = json::Read(text);
  if (!v || !v->IsObject()) return 6;
  const json::Value* delivered = v->Find("delivered");
  if (!delivered || !delivered->IsNumber() || !delivered->number().IsInteger()) return 6;
  if (delivered->IntOr(0) != 0) return 0;
  fmt::print(env.err, "fernwick wire send: no handler is attached to {}\n", ForTerminal(p.lookup.file));
  return 7;
}

}  // namespace

int WireServeCmd(const WireEnv& env, const std::vector<std::string>& args) {
  auto dash = std::find(args.begin(), args.end(), "--");
  if (dash == args.end() || dash + 1 == args.end()) {
    fmt::print(env.err, "{}", WireUsage());
    return 1;
  }
  std::vector<std::string> before(args.begin(), dash);
  auto parsed = Parse(env, "serve", before);
  if (auto* code = std::get_if<int>(&parsed)) return *code;
  const Parsed& p = std::get<Parsed>(parsed);
  if (p.flags.protocol != "raw" && p.flags.protocol != "jsonl") {
    fmt::print(env.err, "fernwick wire: unsupported helper protocol {}\n", base::Quote(p.flags.protocol));
    return 1;
  }
  WireServer server(env, WireServer::Options{.lookup = p.lookup,
                                             .cmd = std::vector<std::string>(dash + 1, args.end()),
                                             .protocol = p.flags.protocol});
  WireStreamOptions o{.lookup = p.lookup, .handler = true, .mode = p.flags.protocol};
  o.on_frame = [&](const WireFrame& frame, const std::string& raw) { server.OnFrame(frame, raw); };
  int code = WireStream(env, o);
  server.StopAll();
  return code;
}

int RunWire(const WireEnv& env, const std::vector<std::string>& args) {
  if (args.empty()) {
    fmt::print(env.err, "{}", WireUsage());
    return 1;
  }
  const std::string& word = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (word == "help" || HelpAsked(args, 0)) {
    fmt::print(env.out, "{}", WireUsage());
    return 0;
  }
  if (word == "where") return Where(env, rest);
  if (word == "listen") return Listen(env, rest);
  if (word == "send") return Send(env, rest);
  if (word == "serve") return WireServeCmd(env, rest);
  fmt::print(env.err, "fernwick wire: unknown command {}\n\n{}", base::Quote(word), WireUsage());
  return 1;
}

std::optional<int> WireDispatch(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "wire") return std::nullopt;
  auto config_path = config::Path();
  if (!config_path) {
    fmt::print(stderr, "fernwick wire: cannot resolve the config file: {}\n",
               ForTerminal(config_path.error().message()));
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  base::SignalContext interrupts;
  WireEnv env{.config_path = *config_path, .local_roots_path = WireLocalRootsPath(), .ctx = interrupts.context()};
  int code = RunWire(env, std::vector<std::string>(args.begin() + 1, args.end()));
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace fernwick::client
