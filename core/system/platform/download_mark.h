// Download marks: whether a file came from the internet, reduced to a digest
// that identifies one download, carried over when a file is rewritten or
// copied; and a file's effective write time.
//
// Browsers on this system record a download in the extended attributes
// "user.xdg.origin.url" (and "user.xdg.referrer.url"). The mark is the origin
// attribute's text. The digest is 32 lower-case hexadecimal digits: the first
// 16 bytes of SHA-256 over "quarantine", one zero byte and the trimmed mark;
// a file without a mark has the empty digest. No file here carries a
// "local save" mark. Copying a mark copies every "user.xdg." attribute.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "lib/base/error.h"

namespace fernwick::platform {

inline constexpr const char* kOriginAttr = "user.xdg.origin.url";

// The mark digest of path ("" when unmarked); an error when reading the
// attribute failed for another reason than its absence.
base::Result<std::string> MarkDigest(const std::string& path);
// True when path has a non-empty mark digest (errors count as no).
bool FileDownloadMark(const std::string& path);
inline bool Downloaded(const std::string& path) { return FileDownloadMark(path); }
// True when path carries a local-save mark; never on this system.
bool LocalSaveMark(const std::string& path);
// Copies src's download attributes onto dst (a copy of a file); a source
// without a mark is no error and leaves dst as it was.
base::Status KeepDownloadMark(const std::string& src, const std::string& dst);
// The same, for a save through a temporary file: dst is the temporary.
base::Status KeepDownloadMarkForSave(const std::string& src, const std::string& dst);
// Nothing to carry on this system; reports false.
bool CarryAppDownloadMark(const std::string& path, const std::string& digest);
// The later of the file's birth time (when known) and its modification time.
std::chrono::system_clock::time_point WrittenAt(const std::string& path);

}  // namespace fernwick::platform
