// News of a served folder's writes for the program's hooks: a write the
// live-room service coordinated (a commit it asked for, a checkpoint it
// rendered, a rebase it answered an outside change with), and a page the
// folder's watcher saw changed outside the program.
//
// Heard: a "browser-save" is a saved document for the helper bus; a
// "restore", "guard-restore", "sync-download" or "external-rebase" is an
// outside write; every other kind tells nobody, and so does stored bytes
// that are not text. Outside: after the commit host showed the service an
// outside change ("add" or "change" of a page) and wrote no rebase, the file
// is read under its path lock and told as an outside write unless the
// entity tag of its logical page is the one last observed (which it then
// becomes). Paths are told with their links resolved (as given when that
// fails); hooks run after every lock is released.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fernwick::commits {
class CommitHost;
}

namespace fernwick::servedhost {

struct WriteNews {
  using Hook = std::function<void(const std::string& real_path, std::string_view bytes)>;
  Hook document_saved;  // the helper bus's NoteDocumentSaved; may be empty
  Hook external_write;  // the host's outside-write hook; may be empty

  void Heard(std::string_view kind, const std::string& path, std::string_view stored, bool text) const;
  // What the watcher saw of rel ("add", "change" or "unlink"): shown to the
  // service, then passed on as above.
  void Observed(commits::CommitHost& c, const std::string& event, const std::string& rel) const;
};

}  // namespace fernwick::servedhost
