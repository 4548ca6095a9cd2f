// update-now between processes: the request another process sends to the
// running desktop app, the reply line it gets back, and the exit code the
// update-now command ends with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fernwick::app::update::UpdateNowWire {

inline constexpr std::string_view replyPrefix = "com.fernwick.update-now.reply.";
inline constexpr double wait = 5;

struct Request {
  std::string bundlePath;  // the sender's install folder
  std::string version;     // the version asked for
  std::string reply;       // replyPrefix and a fresh id

  bool operator==(const Request&) const = default;
};

// The three fields joined by line feeds.
std::string encode(const Request& r);
// Exactly three non-empty lines, the third beginning with replyPrefix.
std::optional<Request> decode(std::string_view text);

// The same file after ".", ".." and symbolic links are resolved.
bool samePath(const std::string& a, const std::string& b);

// The running app's side: the reply name and line for a request at the
// own install folder, or none (not a request, or another folder's).
std::optional<std::pair<std::string, std::string>> answer(
    std::string_view object, const std::string& ownBundlePath,
    const std::function<std::string(const std::string&)>& decide);

inline constexpr int32_t exitOK = 0;
inline constexpr int32_t exitUsage = 1;
inline constexpr int32_t exitNotRunning = 2;
inline constexpr int32_t exitRefused = 3;
inline constexpr int32_t exitTooOld = 4;
inline constexpr int32_t exitFailed = 5;
inline constexpr int32_t exitStarting = 6;

int32_t exitCode(std::string_view line);

// The version of update-now's arguments ("--version X.Y.Z" or
// "--version=X.Y.Z", strict), or none.
std::optional<std::string> target(const std::vector<std::string>& args);

}  // namespace fernwick::app::update::UpdateNowWire
