// The markup of the Recovered changes page in its three states: the
// expired-link page (not signed in), the list of every document's kept
// copies, and the confirmation of a delete. Every value is escaped for where
// it stands; the one style sheet carries the answer's nonce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fernwick::appcore {

// One kept copy.
struct KeptRow {
  std::string folder;
  std::string name;     // the version name
  std::string confirm;  // the address of its delete confirmation
  std::string when;
  std::string size;
};

// One document's kept copies.
struct KeptDocument {
  std::string folder;  // its history folder's name
  std::string file;    // its file name (or the history's recorded name)
  std::string path;    // its path with home as "~/" (or the recorded name)
  std::string status;  // shown as a warning when the file is missing
  bool missing = false;
  int64_t count = 0;
  std::string total;
  int64_t bytes = 0;
  std::vector<KeptRow> rows;
};

// What the page shows.
struct KeptView {
  std::string nonce;
  std::string csrf;
  std::string reveal_label;
  bool signed_in = false;
  std::string done;  // the sentence of the last action's result
  int64_t count = 0;
  std::string total;
  std::vector<KeptDocument> documents;
  bool confirm = false;
  bool all = false;
  // The document and copy being confirmed.
  std::string file, path, status, folder, name;
  bool missing = false;
  std::vector<std::string> names;
  std::string when, size;
};

// The page of the view.
std::string RenderKeptPage(const KeptView& v);

}  // namespace fernwick::appcore
