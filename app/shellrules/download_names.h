// Where a download of an in-app web window goes: the file name from the
// name the web view suggests or from the answer's Content-Disposition
// header, cleaned so that it cannot leave the downloads folder or hide
// characters, made unique in the folder, and none for an error answer.
// Everything but destination is a pure function of its arguments.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fernwick::app::shellrules {

// What the downloads list knows of the answer a download came with.
struct DownloadResponse {
  bool http = true;  // an HTTP answer (a blob or data download is not)
  int status = 200;
  std::optional<std::string> contentDisposition;
};

namespace SafariDownload {

// An HTTP answer whose disposition type is "attachment" (any case).
bool isAttachment(const std::optional<DownloadResponse>& response);
// An HTTP answer with a status of 400 or above.
bool refused(const std::optional<DownloadResponse>& response);
// The name the Content-Disposition header gives: a decodable
// filename*=charset''name wins wherever it stands, else the last non-empty
// filename=.
std::optional<std::string> headerFilename(const std::optional<DownloadResponse>& response);
// The name's last path component (either slash) without control, format
// and direction characters, surrounding white space and leading dots;
// "download" when nothing is left.
std::string sanitizeFilename(std::string_view name);
// The suggested name cleaned, or the header's name when the suggestion is
// empty, "unknown" or cleans down to nothing.
std::string resolvedFilename(std::string_view suggested, const std::optional<DownloadResponse>& response);
// The first free path in folder for the resolved name ("name", "base 2.ext",
// ... "base 999.ext"): no entry of any kind there and not in excluding.
// Absent for an error answer or when all 999 are taken. Creates folder
// (failures ignored).
std::optional<std::string> destination(const std::string& folder, std::string_view suggested,
                                       const std::optional<DownloadResponse>& response,
                                       const std::set<std::string>& excluding);

}  // namespace SafariDownload

}  // namespace fernwick::app::shellrules
