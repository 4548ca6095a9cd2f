// The screens' one way from the model's UTF-8 texts to Qt's.
#pragma once

#include <QString>

#include <string_view>

namespace fernwick::app::screens {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace fernwick::app::screens
