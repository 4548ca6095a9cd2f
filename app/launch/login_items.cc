#include "app/launch/login_items.h"

#include "lib/base/file_util.h"

namespace fernwick::app::launch {

void RecordingLoginItem::note(std::string_view line) {
  (void)base::AppendFile(log_, std::string(line) + "\n", 0644);
}

base::Status RecordingLoginItem::registerItem() {
  status_ = LoginItemStatus::enabled;
  note("register");
  return {};
}

base::Status RecordingLoginItem::unregisterItem() {
  status_ = LoginItemStatus::notRegistered;
  note("unregister");
  return {};
}

namespace LoginItems {

std::optional<LoginItemChoice> make(bool product, const std::string& program,
                                    const std::optional<std::string>& candidateHome) {
  if (product) {
    const std::string folder = AutostartFolder();
    return LoginItemChoice{std::make_unique<XdgAutostartItem>(folder, program),
                           folder + "/" + std::string(kLegacyAutostartEntry)};
  }
  if (!candidateHome) return std::nullopt;
  return LoginItemChoice{std::make_unique<RecordingLoginItem>(*candidateHome + "/" + std::string(kLoginItemLog)),
                         *candidateHome + "/.config/autostart/" + std::string(kLegacyAutostartEntry)};
}

}  // namespace LoginItems

}  // namespace fernwick::app::launch
