// The rules of the window methods and file choosers that an app page's
// calls reach once the core allowed them, apart from any window: the title
// a page sets, the frame it reads and sets (in the page's coordinates:
// origin at the bottom left of the primary screen, y upwards, the frame's
// lower-left corner, title bar included), the launcher count its badge
// text gives, and what a pick's arguments ask of the chooser.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace fernwick::apphost {

// A number argument: its value when it is a finite number, else none.
std::optional<double> NumberArg(const QJsonValue& v);

// The window title that setTitle's `title` gives: trimmed of white space and
// line ends, its first 200 characters; app_name when nothing is left.
QString WindowTitle(const QJsonObject& args, const QString& app_name);

struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Bounds&) const = default;
};

// A frame in the screen's coordinates (origin top left, y down) in the
// page's, given the primary screen's geometry in the screen's coordinates;
// and back.
Bounds PageBounds(const QRect& frame, const QRect& primary);
QRect ScreenFrame(const Bounds& bounds, const QRect& primary);

// The frame setBounds asks for from the current one: x and y replace the
// corner when they are numbers; width and height, when numbers, clamped to
// 100 … 20,000; a missing one keeps its current value.
Bounds NewBounds(const Bounds& current, const QJsonObject& args);
inline constexpr double kLeastSide = 100, kMostSide = 20000;

// The launcher count that setBadge's `text` gives: its first 8 characters
// when they are all digits, read as a number; none (the count goes) for any
// other text, an empty one or a missing one.
std::optional<long long> BadgeCount(const QJsonObject& args);

// What a pick asks of the chooser.
struct ChooserAsk {
  bool multiple = false, folders = false, save = false;
  QString title;        // none: the chooser's own
  QString name;         // the name a save proposes
  QString folder;       // where the chooser starts ("" its own choice)
  QString filter_name;  // the filter's name, with patterns
  QStringList patterns;  // "*.<ext>"; empty: every file
  QString parent;        // the window it belongs to ("x11:<hex id>"), or ""
};

// The chooser of a pick ("chooseFile", "chooseFolder" or "saveFile") with
// its arguments, for the app named app_name: refusal is the core's reason
// why it refused the last choice (first 400 characters, the title), else
// with `keep` true the keep text is the title, else the page's `title`
// (first 80). A save proposes `suggestedName` with "/" as "-", first 255
// characters. The open choosers take up to the first 32 texts of
// `extensions` that are filename extensions.
ChooserAsk PickAsk(const QString& method, const QJsonObject& args, const QString& app_name, const QString& refusal);

// The zenity command that shows the chooser.
QStringList ZenityArgs(const ChooserAsk& ask);

}  // namespace fernwick::apphost
