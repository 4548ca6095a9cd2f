#include "core/program/cli/instance_client.h"

#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/program/cli/terminal_text.h"
#include "lib/base/strings.h"

namespace fernwick::client {
namespace {

constexpr std::string_view kNoAnswer = "the running instance did not answer the command";
constexpr auto kStartingLimit = std::chrono::seconds(10);
constexpr auto kStartingRetry = std::chrono::milliseconds(100);

std::string FirstWord(std::string_view line) { return std::string(line.substr(0, line.find(' '))); }

bool NotAnswered(const base::Error& e) { return e.message() == kNoAnswer; }

}  // namespace

bool SendableLine(std::string_view line) {
  if (line.empty() || line.size() > platform::kMaxCommandBytes) return false;
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

InstanceReply InstanceAnswer(platform::SingleInstance& si, std::string_view line, std::string_view display) {
  auto deadline = std::chrono::steady_clock::now() + kStartingLimit;
  auto answer = si.SendCommand(line);
  while (answer && *answer == "starting" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kStartingRetry);
    answer = si.SendCommand(line);
  }
  if (!answer && NotAnswered(answer.error())) {
    fmt::print("the running Fernwick predates fernwick {}\n", display);
    return {std::nullopt, kExitPredates};
  }
  if (!answer) {
    fmt::print(stderr, "fernwick {}: Fernwick is not running: {}\n", FirstWord(line),
               ForTerminal(answer.error().message()));
    return {std::nullopt, kExitNotRunning};
  }
  if (*answer == "starting") {
    fmt::print(stderr, "fernwick {}: Fernwick is still starting; try again in a moment\n", display);
    return {std::nullopt, kExitNotRunning};
  }
  return {std::move(*answer), 0};
}

InstanceReply InstanceAnswerOnce(platform::SingleInstance& si, std::string_view line, std::string_view word) {
  auto answer = si.SendCommand(line);
  if (!answer && NotAnswered(answer.error())) {
    fmt::print("refused the running Fernwick predates {}\n", word);
    return {std::nullopt, kExitPredates};
  }
  if (!answer) {
    fmt::print(stderr, "fernwick {}: Fernwick is not running: {}\n", word, ForTerminal(answer.error().message()));
    return {std::nullopt, kExitNotRunning};
  }
  return {std::move(*answer), 0};
}

int PrintServeAnswer(std::string_view raw) {
  // The answer carries names from outside (folders, accounts).
  const std::string answer = ForTerminal(raw);
  std::vector<std::string> parts = base::SplitN(answer, " ", 3);
  if (parts.empty()) parts.emplace_back();
  const std::string& first = parts[0];
  if (first == "served" && parts.size() == 3) {
    fmt::print("{} is served at {}\n", parts[1], parts[2]);
    return kExitDone;
  }
  if (first == "done" && parts.size() >= 2) {
    fmt::print("{}\n", answer.substr(5));
    return kExitDone;
  }
  if (first == "stopped" && parts.size() == 2) {
    fmt::print("Stopped serving {}.\n", parts[1]);
    return kExitDone;
  }
  if (first == "refused") {
    fmt::print("{}\n", parts.size() == 3 ? parts[2] : parts.size() == 2 ? parts[1] : answer);
    return kExitRefused;
  }
  if (first == "failed") {
    fmt::print(stderr, "{}\n", parts.size() >= 2 ? base::TrimSpace(answer.substr(7)) : std::string("failed"));
    return kExitFailed;
  }
  fmt::print("{}\n", answer);
  return kExitFailed;
}

int SendInstanceFrame(platform::SingleInstance& si, std::string_view line, std::string_view display) {
  InstanceReply r = InstanceAnswer(si, line, display);
  if (!r.answer) return r.code;
  return PrintServeAnswer(*r.answer);
}

}  // namespace fernwick::client
