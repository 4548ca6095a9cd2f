#include "app/model/preview_sheet.h"

namespace fernwick::app::model {

std::string PreviewSheet::id() const {
  struct Id {
    std::string operator()(const TrustFolder& s) const { return "trust." + s.path; }
    std::string operator()(const AccountFolder& s) const { return "account." + s.username; }
    std::string operator()(const TeamSetup& s) const { return "team." + s.folderID; }
    std::string operator()(const RelinkFolder& s) const { return "relink-folder." + s.folderID; }
    std::string operator()(const Merge& s) const { return "merge." + s.childID; }
    std::string operator()(const AddFolder& s) const { return "add-folder." + s.path; }
    std::string operator()(const Connect&) const { return "connect"; }
    std::string operator()(const CustomCommand&) const { return "custom-command"; }
    std::string operator()(const ChangePort&) const { return "change-port"; }
    std::string operator()(const MoveFromLocal&) const { return "move"; }
    std::string operator()(const MovedFromLocal&) const { return "moved"; }
  };
  return std::visit(Id{}, value);
}

}  // namespace fernwick::app::model
