// The page's own icon, and the icon a launcher gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/icons/canvas.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

// The icon references of a page (its first 512 KiB): touch icons, then
// icons, each in document order.
std::vector<std::string> IconHrefs(std::string_view page);
// The bytes a reference names: a base64 data URL of image/png or image/jpeg,
// or a relative path opened beneath the document's folder (no "..", no link
// out of it; a plain file of at most 2 MiB). Nothing otherwise.
std::optional<std::string> IconBytes(const std::string& document_path, std::string_view href);
// The image's centred square scaled onto the light rounded square.
Image IconTile(const Image& src);
// The first reference whose image is a PNG or JPEG of 128..4096 pixels on
// its smaller and larger side that decodes, framed; nothing when none is.
std::optional<Image> DocumentIcon(const std::string& document_path, std::string_view page);

// The launcher's icon as a size by size PNG: the page's icon, else the
// monogram of name. An empty page looks for no page icon.
base::Result<std::string> AppIconPNG(const std::string& document_path, std::string_view page, std::string_view name,
                                     int size = 256);

}  // namespace fernwick::pageapps
