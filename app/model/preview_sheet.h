// The sheet the settings window presents. Six cases carry texts, five carry
// nothing. A sheet is identified by id(): a fixed prefix followed directly by
// the identifying payload ("trust." + path, "account." + username, "team." +
// folderID, "relink-folder." + folderID, "merge." + childID, "add-folder." +
// path), or the case's fixed text ("connect", "custom-command",
// "change-port", "move", "moved"). Equality compares the case and every
// payload text, so two sheets can share an id and still differ. No JSON form.
#pragma once

#include <string>
#include <variant>

namespace fernwick::app::model {

struct PreviewSheet {
  struct TrustFolder {
    std::string name;
    std::string path;
    bool operator==(const TrustFolder&) const = default;
  };
  struct AccountFolder {
    std::string username;
    bool operator==(const AccountFolder&) const = default;
  };
  struct TeamSetup {
    std::string folderID;
    bool operator==(const TeamSetup&) const = default;
  };
  struct RelinkFolder {
    std::string folderID;
    std::string path;
    bool operator==(const RelinkFolder&) const = default;
  };
  struct Merge {
    std::string childID;
    bool operator==(const Merge&) const = default;
  };
  struct AddFolder {
    std::string path;
    std::string service;
    bool operator==(const AddFolder&) const = default;
  };
  struct Connect {
    bool operator==(const Connect&) const = default;
  };
  struct CustomCommand {
    bool operator==(const CustomCommand&) const = default;
  };
  struct ChangePort {
    bool operator==(const ChangePort&) const = default;
  };
  struct MoveFromLocal {
    bool operator==(const MoveFromLocal&) const = default;
  };
  struct MovedFromLocal {
    bool operator==(const MovedFromLocal&) const = default;
  };
  using Case = std::variant<TrustFolder, AccountFolder, TeamSetup, RelinkFolder, Merge, AddFolder, Connect,
                            CustomCommand, ChangePort, MoveFromLocal, MovedFromLocal>;

  Case value;

  static PreviewSheet trustFolder(std::string name, std::string path) { return {TrustFolder{std::move(name), std::move(path)}}; }
  static PreviewSheet accountFolder(std::string username) { return {AccountFolder{std::move(username)}}; }
  static PreviewSheet teamSetup(std::string folderID) { return {TeamSetup{std::move(folderID)}}; }
  static PreviewSheet relinkFolder(std::string folderID, std::string path) { return {RelinkFolder{std::move(folderID), std::move(path)}}; }
  static PreviewSheet merge(std::string childID) { return {Merge{std::move(childID)}}; }
  static PreviewSheet addFolder(std::string path, std::string service) { return {AddFolder{std::move(path), std::move(service)}}; }
  static PreviewSheet connect() { return {Connect{}}; }
  static PreviewSheet customCommand() { return {CustomCommand{}}; }
  static PreviewSheet changePort() { return {ChangePort{}}; }
  static PreviewSheet moveFromLocal() { return {MoveFromLocal{}}; }
  static PreviewSheet movedFromLocal() { return {MovedFromLocal{}}; }

  // The sheet's identity (see the file comment).
  std::string id() const;

  bool operator==(const PreviewSheet&) const = default;
};

}  // namespace fernwick::app::model
