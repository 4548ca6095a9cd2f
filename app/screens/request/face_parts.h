// What the faces of the request panel's questions are made of (see
// request_face.h for the face): texts as QML strings, a file or folder
// row, and the buttons of the answers a question offers, with the fields
// a content's buttons row reads: the keys an allow button sends by its
// follow box, and whether a button waits for the typed phrase.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls/request_controls.h"
#include "app/model/program_request.h"

namespace fernwick::app::screens {

QString FaceText(std::string_view text);
// Each text in order, the empty ones left out.
QStringList FaceTexts(const std::vector<std::string>& texts);
// {warn, tint, symbol, title, path, extra}, as RequestFileRow shows it.
QVariantMap FileRowFace(bool warn, std::string_view tint, std::string_view symbol, std::string_view title,
                        std::string_view path, std::string_view extra = {});
// {answer, title, large} of each choice, in order.
QVariantList ChoiceFaces(const std::vector<controls::RequestChoice>& choices);
// The choices of the keys the question offers, in the order given; a key
// not offered leaves nothing in its place.
std::vector<controls::RequestChoice> OfferedChoices(const model::ProgramRequest& request, bool isSample,
                                                    std::initializer_list<std::string_view> keys);
// ChoiceFaces of OfferedChoices.
QVariantList ButtonFaces(const model::ProgramRequest& request, bool isSample,
                         std::initializer_list<std::string_view> keys);
// Adds fields to the button of answer, when there is one.
void MarkButton(QVariantList& buttons, std::string_view answer, const QVariantMap& fields);
// The buttons of keys as ButtonFaces gives them; the "allow" button also
// carries what it sends with the follow box clear and ticked (sends,
// followSends) and, when phrase is set, that it waits for the typed
// phrase and sends it (phrase: true).
QVariantList AllowingFaces(const model::ProgramRequest& request, bool isSample,
                           std::initializer_list<std::string_view> keys, bool phrase);

}  // namespace fernwick::app::screens
