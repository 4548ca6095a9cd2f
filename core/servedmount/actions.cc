#include "core/servedmount/actions.h"

#include <fmt/format.h>

#include "core/appcore/action_args.h"
#include "core/appcore/refusals.h"

namespace fernwick::servedmount {

namespace {

shellapi::Refusal Sentence(shellapi::Refusal r, std::string_view os) {
  r.text = appcore::RefusalMessage(r, os);
  return r;
}

}  // namespace

std::optional<ActionAnswer> FolderAction(Mounts& m, const std::string& type, const std::string& args,
                                         std::string_view os, const std::function<void(std::string_view)>& log) {
  if (type != "folder.serve" && type != "folder.stopServing") return std::nullopt;
  auto decoded = appcore::DecodeArgs(args);
  if (!decoded) return ActionAnswer(appcore::Refuse("bad-arguments", os));
  const appcore::ActionArgs& a = *decoded;
  if (type == "folder.serve") {
    if (a.path.empty()) return ActionAnswer(appcore::Refuse("bad-arguments", os));
    Outcome out = m.ServeFolderNamed(a.path, a.name);
    if (out.refusal) return ActionAnswer(Sentence(std::move(*out.refusal), os));
    if (out.error) {
      log(fmt::format("Could not serve folder {}: {}", a.path, out.error->message()));
      return ActionAnswer(appcore::Refuse("failed", os));
    }
    return ActionAnswer();
  }
  if (a.id.empty()) return ActionAnswer(appcore::Refuse("bad-arguments", os));
  std::vector<std::string> unsaved;
  auto st = m.StopServing(a.id, &unsaved);
  if (st) return ActionAnswer();
  if (st.error().code() == kUnsavedEdits) {
    shellapi::Refusal r = appcore::Refuse("unsaved-edits", os);
    r.subject_id = a.id;
    r.documents = std::move(unsaved);
    return ActionAnswer(std::move(r));
  }
  log(fmt::format("Could not stop serving folder {}: {}", a.id, st.error().message()));
  return ActionAnswer(appcore::Refuse("failed", os));
}

}  // namespace fernwick::servedmount
