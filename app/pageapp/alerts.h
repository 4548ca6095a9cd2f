// The launcher's one alert for a failure code: its texts, shown through
// zenity (plain text, each text one argument; "Get Fernwick" opens the
// product's site with xdg-open) or, without zenity or a display, written to
// standard error.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::pageapp {

enum class AlertKind { kChanged, kNeeds, kDamaged };

struct AlertTexts {
  AlertKind kind;
  std::string title, message;
  bool offers_site;  // "Get Fernwick" and "Not Now", else OK only
};

// The alert of a failure code (11 and 20 changed, 21 needs, every other
// damaged) for the app named name ("This app" when empty).
AlertTexts AlertFor(int code, std::string_view name);
// The product site's host name, as the damaged alert names it.
std::string SiteHost();

// Shows the alert and waits for its answer; on "Get Fernwick" opens the
// site. False when no dialog could be shown (the texts then went to
// standard error).
bool ShowAlert(const AlertTexts& alert);

}  // namespace fernwick::pageapp
