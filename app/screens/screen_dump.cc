#include "app/screens/screen_dump.h"

#include <QQuickItem>

namespace fernwick::app::screens {
namespace {

void walk(QQuickItem* item, std::vector<std::string>& out) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  if (item->inherits("QQuickAbstractButton")) {
    const QString title = item->property("text").toString();
    if (!title.isEmpty())
      out.push_back("[" + title.toStdString() + "]" + (item->isEnabled() ? "" : " (disabled)"));
    // A button with no text of its own (a back button) shows what it holds.
    if (!title.isEmpty()) return;
  } else if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
             item->inherits("QQuickTextEdit")) {
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) out.push_back(text.toStdString());
  }
  for (QQuickItem* child : item->childItems()) walk(child, out);
}

}  // namespace

std::vector<std::string> visibleTexts(QQuickItem* root) {
  std::vector<std::string> out;
  if (root) walk(root, out);
  return out;
}

}  // namespace fernwick::app::screens
