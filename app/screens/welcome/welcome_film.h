// The welcome window's film: the text of the animation that ships in this
// module's resources ("icon-film.html"), none when it cannot be read.
#pragma once

#include <optional>
#include <string>

namespace fernwick::app::screens {

std::optional<std::string> WelcomeFilm();

}  // namespace fernwick::app::screens
