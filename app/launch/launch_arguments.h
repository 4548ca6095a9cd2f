// The launch role of the app's one executable, taken from its arguments
// before anything else runs: the app itself (with files to open), a one-shot
// "update-now" request to the running app, the clean-up "--unregister", or
// the core program's command line, which the process hands over to the
// core. Also whether the login item started this launch ("--login-item",
// which the app's autostart entry passes) and whether the welcome window
// opens. Pure functions of their arguments.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fernwick::app::launch {

// The argument the app's login item launches it with.
inline constexpr std::string_view kLoginItemArgument = "--login-item";
// The argument an installed app's search entry launches the app with,
// followed by the app's id.
inline constexpr std::string_view kOpenAppArgument = "--open-app";

struct LaunchRole {
  struct app {
    std::vector<std::string> open;       // files to open once the app runs
    std::optional<std::string> openApp;  // the installed app to open ("--open-app <id>")
    bool operator==(const app&) const = default;
  };
  struct updateNow {
    std::vector<std::string> arguments;  // those after "update-now"
    bool operator==(const updateNow&) const = default;
  };
  struct unregister {
    bool operator==(const unregister&) const = default;
  };
  struct host {
    bool operator==(const host&) const = default;
  };
  std::variant<app, updateNow, unregister, host> value;
  bool operator==(const LaunchRole&) const = default;
};

namespace LaunchArguments {

// The role of the whole argument list (program path first). The app without
// files when nothing follows the path or the first argument is
// "--profile", "--no-welcome", "--login-item" or one a desktop adds
// ("-NS...", "-Apple...", "-psn_..."); updateNow for "update-now";
// unregister for "--unregister"; the app opening an installed app for
// "--open-app <id>" (nothing after the id); the app with every argument when each
// names an existing file (fileExists) ending in .fernwick, .html or .htm
// (any case) and none starts with "-"; else host.
LaunchRole role(const std::vector<std::string>& arguments, const std::function<bool(const std::string&)>& fileExists);

// The id after "--open-app" when the arguments are "--open-app <id>"
// exactly and the id is not empty.
std::optional<std::string> openAppID(const std::vector<std::string>& arguments);

// Whether the login item started the app: "--login-item" is among the
// arguments after the program path.
bool isLoginItemLaunch(const std::vector<std::string>& arguments);

// Whether the welcome window opens: never with a profile, with
// "--no-welcome" anywhere in the arguments or with files to open; otherwise
// unless the welcome was finished and the login item started the app.
bool shouldShowWelcome(bool welcomeDone, bool isLoginItem, bool hasPendingOpens,
                       const std::vector<std::string>& arguments, bool hasProfile);

}  // namespace LaunchArguments

}  // namespace fernwick::app::launch
