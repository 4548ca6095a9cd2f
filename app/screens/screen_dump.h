// The texts a screen shows, in the order of its items (depth first, as
// drawn): each visible text once; a button as "[Title]", a disabled one as
// "[Title] (disabled)", its own label not listed again; a text field as its
// text. Items hidden, or drawn fully transparent, are left out with all
// below them.
#pragma once

#include <string>
#include <vector>

class QQuickItem;

namespace fernwick::app::screens {

std::vector<std::string> visibleTexts(QQuickItem* root);

}  // namespace fernwick::app::screens
