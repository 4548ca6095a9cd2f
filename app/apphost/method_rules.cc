#include "app/apphost/method_rules.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

#include "app/apphost/page_texts.h"
#include "app/apphost/words.h"

namespace fernwick::apphost {

namespace {

// A filename extension a pattern can be made of.
bool Extension(const QString& e) {
  if (e.isEmpty()) return false;
  return std::none_of(e.begin(), e.end(), [](QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control || QStringLiteral("/\\*?[]|").contains(c);
  });
}

}  // namespace

std::optional<double> NumberArg(const QJsonValue& v) {
  if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
  return v.toDouble();
}

QString WindowTitle(const QJsonObject& args, const QString& app_name) {
  const QString title = TextMember(args, "title").trimmed();
  return title.isEmpty() ? app_name : FirstChars(title, 200);
}

Bounds PageBounds(const QRect& frame, const QRect& primary) {
  return {double(frame.x() - primary.x()), double(primary.y() + primary.height() - frame.y() - frame.height()),
          double(frame.width()), double(frame.height())};
}

QRect ScreenFrame(const Bounds& b, const QRect& primary) {
  const int width = int(std::lround(b.width)), height = int(std::lround(b.height));
  return {primary.x() + int(std::lround(b.x)), primary.y() + primary.height() - int(std::lround(b.y)) - height, width,
          height};
}

Bounds NewBounds(const Bounds& current, const QJsonObject& args) {
  Bounds b = current;
  if (auto x = NumberArg(args.value(QStringLiteral("x")))) b.x = *x;
  if (auto y = NumberArg(args.value(QStringLiteral("y")))) b.y = *y;
  if (auto w = NumberArg(args.value(QStringLiteral("width")))) b.width = std::clamp(*w, kLeastSide, kMostSide);
  if (auto h = NumberArg(args.value(QStringLiteral("height")))) b.height = std::clamp(*h, kLeastSide, kMostSide);
  return b;
}

std::optional<long long> BadgeCount(const QJsonObject& args) {
  const QString text = FirstChars(TextMember(args, "text"), 8);
  if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return std::nullopt;
  return text.toLongLong();
}

ChooserAsk PickAsk(const QString& method, const QJsonObject& args, const QString& app_name, const QString& refusal) {
  ChooserAsk ask;
  ask.folders = method == QStringLiteral("chooseFolder");
  ask.save = method == QStringLiteral("saveFile");
  if (ask.save) {
    ask.name = FirstChars(TextMember(args, "suggestedName").replace(u'/', u'-'), 255);
  } else {
    const QJsonArray extensions = args.value(QStringLiteral("extensions")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(extensions.size(), 32); i++) {
      const QJsonValue e = extensions.at(i);
      if (e.isString() && Extension(e.toString())) ask.patterns << QStringLiteral("*.") + e.toString();
    }
    ask.filter_name = ask.patterns.join(u' ');
  }
  if (!refusal.isEmpty()) {
    ask.title = FirstChars(refusal, 400);
  } else if (args.value(QStringLiteral("keep")).toBool(false)) {
    ask.title = QString::fromStdString(KeepPanel(app_name.toStdString(), ask.folders));
  } else {
    ask.title = FirstChars(TextMember(args, "title"), 80);
  }
  return ask;
}

QStringList ZenityArgs(const ChooserAsk& ask) {
  QStringList argv{QStringLiteral("zenity"), QStringLiteral("--file-selection")};
  if (ask.multiple) argv << QStringLiteral("--multiple") << QStringLiteral("--separator=\n");
  if (ask.folders) argv << QStringLiteral("--directory");
  if (ask.save) argv << QStringLiteral("--save");
  if (!ask.title.isEmpty()) argv << QStringLiteral("--title=") + ask.title;
  if (!ask.folder.isEmpty() || !ask.name.isEmpty()) {
    const QString folder = ask.folder.isEmpty() || ask.folder.endsWith(u'/') ? ask.folder : ask.folder + u'/';
    argv << QStringLiteral("--filename=") + folder + ask.name;
  }
  if (!ask.patterns.isEmpty())
    argv << QStringLiteral("--file-filter=") + ask.filter_name + QStringLiteral(" | ") + ask.patterns.join(u' ');
  return argv;
}

}  // namespace fernwick::apphost
