// The values the app's launcher hands the library: on this system the
// launcher program's environment, which the core set when it started the
// window (FERNWICK_APP_ID, FERNWICK_APP_SOCKET, FERNWICK_APP_HOST,
// FERNWICK_APP_OWNER) and the desktop app's built bundle id.
#pragma once

#include <optional>
#include <string>

namespace fernwick::apphost {

struct LauncherInfo {
  std::string install_id;
  std::string socket_path;
  std::string host_bundle_id;
  std::string host_app_path;
  std::string owner_uid;

  // None unless the install id and the socket path are both set.
  static std::optional<LauncherInfo> Read();
};

// The secret of the first line of standard input: 64 lower-case
// hexadecimal digits, the line ended within 64 KiB; "" otherwise.
std::string ReadSecret(int fd);

}  // namespace fernwick::apphost
