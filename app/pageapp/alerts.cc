#include "app/pageapp/alerts.h"

#include <cstdlib>

#include <fmt/format.h>

#include "app/strings/build_names.h"
#include "app/strings/texts.h"
#include "lib/base/process.h"

namespace fernwick::pageapp {

namespace L = app::strings::Launcher;

namespace {
// The most a person is given to answer.
constexpr auto kAnswerWait = std::chrono::seconds(130);
}  // namespace

std::string SiteHost() {
  std::string_view site = FW_APP_PRODUCT_SITE;
  if (auto at = site.find("://"); at != std::string_view::npos) site.remove_prefix(at + 3);
  return std::string(site);
}

AlertTexts AlertFor(int code, std::string_view name) {
  const std::string app(name.empty() ? L::thisApp : name);
  if (code == 11 || code == 20) return {AlertKind::kChanged, app + std::string(L::changedTitle), std::string(L::changedMessage), false};
  if (code == 21) {
    return {AlertKind::kNeeds, app + std::string(L::needsTitle),
            fmt::format("{}{}{}", L::needsMessageLead, app, L::needsMessageEnd), true};
  }
  return {AlertKind::kDamaged, app + std::string(L::damagedTitle), fmt::format("{}{}.", L::damagedMessageLead, SiteHost()),
          true};
}

bool ShowAlert(const AlertTexts& alert) {
  auto zenity = base::LookPath("zenity");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool display = (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
  if (!zenity || !display) {
    fmt::print(stderr, "{}\n{}\n", alert.title, alert.message);
    return false;
  }
  std::vector<std::string> argv{*zenity, alert.offers_site ? "--question" : "--info", "--no-markup", "--timeout=120",
                                "--title=" + alert.title, "--text=" + alert.title + "\n\n" + alert.message};
  if (alert.offers_site) {
    argv.push_back(fmt::format("--ok-label={}", L::getFernwick));
    argv.push_back(fmt::format("--cancel-label={}", L::notNow));
  } else {
    argv.push_back(fmt::format("--ok-label={}", L::ok));
  }
  auto ran = base::Run(argv, "", kAnswerWait);
  if (!ran || ran->status.signal != 0 || ran->status.code < 0 || ran->status.code > 1) {
    fmt::print(stderr, "{}\n{}\n", alert.title, alert.message);
    return false;
  }
  if (alert.offers_site && ran->status.code == 0) {
    if (auto open = base::LookPath("xdg-open")) (void)base::Run({*open, FW_APP_PRODUCT_SITE}, "", std::chrono::seconds(30));
  }
  return true;
}

}  // namespace fernwick::pageapp
