// The pieces every kind of question's face is built of (see
// request_face.h for the face): texts as QML strings, a file or folder
// card, and the answer buttons of the keys a question offers.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>
#include <string_view>

#include "app/model/program_request.h"

namespace fernwick::app::screens::face {

QString qs(std::string_view s);
// A card's file row: {warn, tint, symbol, title, path, extra}.
QVariantMap fileRow(bool warn, const char* tint, const char* symbol, std::string_view title, std::string_view path,
                    std::string_view extra = {});
// The buttons [{answer, title, large}] of the keys the question offers, in
// the order given; a key not offered leaves nothing in its place.
QVariantList buttons(const model::ProgramRequest& r, bool isSample, std::initializer_list<std::string_view> keys);

}  // namespace fernwick::app::screens::face
