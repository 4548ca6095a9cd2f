// Zip export of one document: the document, the uploads it references in
// the uploads library and the assets folder beside it, in one archive that
// works wherever it is unpacked (references into the library are rewritten
// to "uploads/...", relative to the document).
//
// Archive layout (base: the document's name without its page extension):
//   base/uploads/<folder>/<name>   each referenced upload that exists, once
//   base/<document file name>      the document as exported
//   base/assets-<base>/<path>      each regular file of the assets folder
//                                  (hidden names left out), in lexical order;
//                                  links are never followed, neither inside
//                                  the folder nor in its place
// The archive is written as "<base>.zip" or "<base> N.zip" (N from 2 to
// 999) with ".part" appended while it is written, flushed, then renamed; a
// failure removes the ".part" file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::exporting {

// One reference into the uploads library found in a document.
struct UploadRef {
  size_t start = 0;  // offset of "/_/uploads/"
  size_t end = 0;    // offset after the reference
  std::vector<std::string> segments;  // decoded path segments after the prefix
};

// The references "/_/uploads/<segment>/<segment>..." that stand alone (not
// inside a longer address), in order of position.
std::vector<UploadRef> HostUploadRefs(std::string_view bytes);

// One step of an entry's name as written: a backslash becomes "_", and an
// empty name, "." or ".." becomes "_", so that no extractor reads a climb.
std::string EntryName(std::string_view name);

// The zip path to write in dest for base: "no free name for the zip" when
// all 999 are taken (a name or its ".part" existing).
base::Result<std::string> FreeZipPath(const std::string& dest, std::string_view base);

// Writes the archive of the document at doc_path into dest and answers its
// path; library may be empty (no uploads are added). The page goes in as a
// save would write it, with its outside scripts' authored addresses
// (config_dir: the configuration folder whose cache names local copies;
// empty: only marked tags are put back).
base::Result<std::string> ExportDocumentZip(const std::string& doc_path, const std::string& dest,
                                            const std::string& library, const std::string& config_dir = "");

}  // namespace fernwick::exporting
