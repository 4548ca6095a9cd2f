// Reading PNG and JPEG images (the only kinds of page icon used) and
// writing PNG.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/apps/icons/canvas.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

struct ImageSize {
  int w = 0, h = 0;
};

// The size an image's header gives, without decoding it; nothing for
// anything but a PNG or a JPEG whose header reads.
std::optional<ImageSize> ReadImageSize(std::string_view bytes);
// The decoded image; nothing when it does not decode.
std::optional<Image> DecodeImage(std::string_view bytes);
// The image as PNG with the library's default settings.
base::Result<std::string> EncodePNG(const Image& img);

}  // namespace fernwick::pageapps
