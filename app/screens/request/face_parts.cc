#include "app/screens/request/face_parts.h"

namespace fernwick::app::screens {

namespace RC = controls::RequestControls;
namespace A = controls::RequestAnswer;

QString FaceText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList FaceTexts(const std::vector<std::string>& texts) {
  QStringList out;
  for (const std::string& t : texts)
    if (!t.empty()) out.push_back(FaceText(t));
  return out;
}

QVariantMap FileRowFace(bool warn, std::string_view tint, std::string_view symbol, std::string_view title,
                        std::string_view path, std::string_view extra) {
  return {{QStringLiteral("warn"), warn},           {QStringLiteral("tint"), FaceText(tint)},
          {QStringLiteral("symbol"), FaceText(symbol)}, {QStringLiteral("title"), FaceText(title)},
          {QStringLiteral("path"), FaceText(path)},     {QStringLiteral("extra"), FaceText(extra)}};
}

QVariantList ChoiceFaces(const std::vector<controls::RequestChoice>& choices) {
  QVariantList out;
  for (const controls::RequestChoice& c : choices)
    out.push_back(QVariantMap{{QStringLiteral("answer"), FaceText(c.answer)},
                              {QStringLiteral("title"), FaceText(c.title)},
                              {QStringLiteral("large"), c.look == controls::RequestChoice::Look::large}});
  return out;
}

std::vector<controls::RequestChoice> OfferedChoices(const model::ProgramRequest& request, bool isSample,
                                                    std::initializer_list<std::string_view> keys) {
  std::vector<controls::RequestChoice> out;
  for (std::string_view key : keys)
    if (auto c = RC::choice(key, request, isSample)) out.push_back(std::move(*c));
  return out;
}

QVariantList ButtonFaces(const model::ProgramRequest& request, bool isSample,
                         std::initializer_list<std::string_view> keys) {
  return ChoiceFaces(OfferedChoices(request, isSample, keys));
}

void MarkButton(QVariantList& buttons, std::string_view answer, const QVariantMap& fields) {
  const QString key = FaceText(answer);
  for (QVariant& v : buttons) {
    QVariantMap b = v.toMap();
    if (b.value(QStringLiteral("answer")).toString() != key) continue;
    b.insert(fields);
    v = b;
  }
}

QVariantList AllowingFaces(const model::ProgramRequest& request, bool isSample,
                           std::initializer_list<std::string_view> keys, bool phrase) {
  QVariantList out = ButtonFaces(request, isSample, keys);
  MarkButton(out, A::allow,
             {{QStringLiteral("sends"), FaceText(RC::allowAnswer(false, request, isSample))},
              {QStringLiteral("followSends"), FaceText(RC::allowAnswer(true, request, isSample))},
              {QStringLiteral("phrase"), phrase}});
  return out;
}

}  // namespace fernwick::app::screens
