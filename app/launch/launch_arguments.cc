#include "app/launch/launch_arguments.h"

#include <algorithm>
#include <cctype>

namespace fernwick::app::launch {

namespace {

// Whether path's last component ends in an extension of a file to open.
bool OpensAsFile(const std::string& path) {
  std::string_view name = path;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "fernwick" || ext == "html" || ext == "htm";
}

}  // namespace

namespace LaunchArguments {

LaunchRole role(const std::vector<std::string>& arguments, const std::function<bool(const std::string&)>& fileExists) {
  if (arguments.size() < 2) return {LaunchRole::app{}};
  const std::string& first = arguments[1];
  if (first == "update-now") return {LaunchRole::updateNow{{arguments.begin() + 2, arguments.end()}}};
  if (first == "--unregister") return {LaunchRole::unregister{}};
  if (std::optional<std::string> id = openAppID(arguments)) return {LaunchRole::app{{}, std::move(id)}};
  if (first == "--profile" || first == "--no-welcome" || first == kLoginItemArgument) return {LaunchRole::app{}};
  if (first.starts_with("-NS") || first.starts_with("-Apple") || first.starts_with("-psn_")) return {LaunchRole::app{}};
  std::vector<std::string> open;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.starts_with("-") || !OpensAsFile(a) || !fileExists || !fileExists(a)) return {LaunchRole::host{}};
    open.push_back(a);
  }
  return {LaunchRole::app{std::move(open)}};
}

std::optional<std::string> openAppID(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3 || arguments[1] != kOpenAppArgument || arguments[2].empty()) return std::nullopt;
  return arguments[2];
}

bool isLoginItemLaunch(const std::vector<std::string>& arguments) {
  return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), kLoginItemArgument) != arguments.end();
}

bool shouldShowWelcome(bool welcomeDone, bool isLoginItem, bool hasPendingOpens,
                       const std::vector<std::string>& arguments, bool hasProfile) {
  if (hasProfile) return false;
  if (std::find(arguments.begin(), arguments.end(), "--no-welcome") != arguments.end()) return false;
  if (hasPendingOpens) return false;
  return !(welcomeDone && isLoginItem);
}

}  // namespace LaunchArguments

}  // namespace fernwick::app::launch
