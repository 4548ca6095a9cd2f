#include "app/update/update_now_wire.h"

#include <filesystem>
#include <system_error>

#include "app/update/update_gate.h"

namespace fernwick::app::update::UpdateNowWire {

std::string encode(const Request& r) { return r.bundlePath + "\n" + r.version + "\n" + r.reply; }

std::optional<Request> decode(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (lines.size() <= 3) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (lines.size() != 3) return std::nullopt;
  for (auto l : lines) {
    if (l.empty()) return std::nullopt;
  }
  if (lines[2].substr(0, replyPrefix.size()) != replyPrefix) return std::nullopt;
  return Request{std::string(lines[0]), std::string(lines[1]), std::string(lines[2])};
}

bool samePath(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  auto pa = std::filesystem::weakly_canonical(std::filesystem::path(a).lexically_normal(), ea);
  auto pb = std::filesystem::weakly_canonical(std::filesystem::path(b).lexically_normal(), eb);
  if (ea || eb) return false;
  return pa.string() == pb.string();
}

std::optional<std::pair<std::string, std::string>> answer(
    std::string_view object, const std::string& ownBundlePath,
    const std::function<std::string(const std::string&)>& decide) {
  auto r = decode(object);
  if (!r || !samePath(r->bundlePath, ownBundlePath)) return std::nullopt;
  return std::pair{r->reply, decide ? decide(r->version) : std::string("starting")};
}

int32_t exitCode(std::string_view line) {
  if (line == "starting") return exitStarting;
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::string_view word = line.substr(0, line.find(' '));
  if (word == "accepted" || word == "already") return exitOK;
  if (word == "failed") return exitFailed;
  return exitRefused;
}

std::optional<std::string> target(const std::vector<std::string>& args) {
  std::optional<std::string> v;
  constexpr std::string_view kEq = "--version=";
  if (args.size() == 2 && args[0] == "--version") v = args[1];
  if (args.size() == 1 && args[0].substr(0, kEq.size()) == kEq) v = args[0].substr(kEq.size());
  if (!v || !UpdateGate::isStrictVersion(*v)) return std::nullopt;
  return v;
}

}  // namespace fernwick::app::update::UpdateNowWire
