// The uploads library: its key and the storing of one upload.
//
// Layout of the library folder:
//   .library-key                 32 random bytes (mode 0600), the digest key
//   .library-key.tmp-<16 hex>    a key being written
//   assets-<name>/               the uploads of one document (mode 0755)
//   assets-<name>/<stem>-<hex><ext>   one stored upload (mode 0644)
//   assets-<name>/.upload-<16 hex>.tmp  an upload being stored
// Names beginning with "." are never served. A stored name always holds
// the same bytes: it appears whole (a hard link of a flushed file) and at
// most once, so two uploads of the same content answer the same name.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::uploads {

inline constexpr std::string_view kKeyFile = ".library-key";
inline constexpr size_t kKeySize = 32;

// The library key in folder, made from the secure random source when the
// file does not exist yet; a key file of another length fails (it is never
// replaced). Two callers making the key at once both answer the one that
// won the link.
base::Result<std::string> LoadOrCreateLibraryKey(const std::string& folder);

// Stores content for the assets folder `folder` of the library and answers
// the stored name.
base::Result<std::string> StoreUpload(const std::string& library, std::string_view folder, std::string_view stem,
                                      std::string_view ext, std::string_view key, std::string_view content);

}  // namespace fernwick::uploads
