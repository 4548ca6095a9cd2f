// Notices as user notifications (and in the fallback window when
// notifications are off), and the sample notifications of the design
// previews. The two fallback notes (strings::Notify::fallbackNote, ...) are
// in the generated table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/model/host_notice.h"
#include "app/model/screen_enums.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::Notify {

// The fixed title and body of a sample notification.
std::string_view title(model::SampleNotification sample);
std::string_view body(model::SampleNotification sample);

// A notice's title, with the name of its folder when the caller found one
// ("Design Team: index.html changed in both places"). The core's name and
// detail and the folder's name are cleaned of control, invisible and
// direction-changing characters and line breaks first, so no name can
// forge the rest of a title.
std::string title(const model::HostNotice& notice, const std::optional<std::string>& folder);
std::string_view body(const model::HostNotice& notice);
// The label of the notice's action button.
std::string_view open(const model::HostNotice& notice);

}  // namespace fernwick::app::strings::Notify
