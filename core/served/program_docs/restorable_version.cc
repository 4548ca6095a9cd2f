#include "core/served/program_docs/restorable_version.h"

#include <algorithm>

#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/history/admission/floor.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/program_docs/program_access.h"

namespace fernwick::serveddocs {

base::Result<RestorableVersionResult> RestorableVersion(const std::string& base, std::string_view doc,
                                                        std::string_view name, std::string_view current) {
  RestorableVersionResult out;
  auto refuse = [&out](int status, std::string_view message) {
    out.Refusal = VersionRefusal{status, std::string(message)};
    return out;
  };
  auto file = VersionFilePath(base, doc, name);
  if (!file) return refuse(404, kVersionNotFound);
  auto bytes = ReadVersionFile(*file, kMaxSave);
  if (!bytes) return refuse(bytes.error().Is(base::kTooLarge) ? 413 : 404,
                            bytes.error().Is(base::kTooLarge) ? kVersionTooLarge : kVersionNotFound);
  std::string page = htmlutil::StripToken(htmlutil::StripOfflineBoot(std::move(*bytes)));
  const auto record = TRY(served::ReadPageState(base, doc, "", false));
  const int64_t floor = pageadmission::PageFormatFloor(current);
  if (record && !served::SplitPage(page).second) {
    auto [stamped, ok] =
        served::StampPageRev(page, record->Rev, std::max(floor, pageadmission::PageFormatFloor(page)));
    if (ok) {
      page = std::move(stamped);
      out.Stamped = true;
    }
  }
  if (!out.Stamped) page = pageadmission::WithPageFormatFloor(page, floor);
  if (!htmlutil::HasHTMLTag(page)) return refuse(422, kVersionNotAPage);
  out.Page = std::move(page);
  return out;
}

}  // namespace fernwick::serveddocs
