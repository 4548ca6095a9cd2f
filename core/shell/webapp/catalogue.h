// The catalogue of document templates: which templates the dashboard offers
// as cards, and each offered template's thumbnail.
//
// The catalogue reads the template folder's "manifest.json", a JSON list of
// entries in display order. A manifest that does not read makes an empty
// catalogue that keeps the error: no request can end the program, and a test
// of the carried folder catches a broken manifest at build time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/webapp/carried.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::dashapp {

// One template of the manifest.
struct TemplateEntry {
  std::string id;           // lower-case letters, digits and "-"
  std::string file;         // the page's file name in the folder
  std::string name;         // shown on the card
  std::string description;  // one or two sentences
  std::string thumbnail;    // SVG path relative to the folder
  bool listed = false;      // offered in the gallery
  bool starts_private = false;
  int64_t bytes = 0;        // size of the page
  std::string sha256;       // digest of the page, recorded by the build
};

// One offered template.
struct Card {
  std::string id;
  std::string name;
  std::string description;
  int64_t size_bytes = 0;
  bool starts_private = false;
  std::string thumbnail;  // "/templates/<id>.svg", never the manifest's path
  bool single_file = false;
};

// Whether a template is one self-contained HTML file.
bool IsSingleFile(std::string_view id);

// Whether an id is non-empty and only lower-case letters, digits and "-".
bool ValidTemplateID(std::string_view id);

// The entries of a manifest text; errors "dashapp: template manifest: ...".
base::Result<std::vector<TemplateEntry>> ParseTemplateManifest(std::string_view text);

class Catalogue {
 public:
  // The catalogue of a template folder given as its files (path to bytes).
  // The map must outlive the catalogue.
  static Catalogue FromFiles(const FileMap& files);

  // Ok, or why the manifest did not read (the catalogue is then empty).
  const base::Status& status() const { return status_; }
  const std::vector<TemplateEntry>& entries() const { return entries_; }

  // The listed templates as cards, in manifest order.
  std::vector<Card> Cards() const;
  // The thumbnail of a listed template whose id equals id exactly.
  std::optional<std::string_view> Picture(std::string_view id) const;

 private:
  std::vector<TemplateEntry> entries_;
  const FileMap* files_ = nullptr;
  base::Status status_;
};

// The catalogue of the carried template folder, read once on first use by
// whichever thread comes first; every later caller shares it.
const Catalogue& CarriedCatalogue();

// {"id", "name", "description", "sizeBytes", "startsPrivate", "thumbnail",
// "singleFile"} in that order, for each card.
json::Value CardsJSON(const std::vector<Card>& cards);

}  // namespace fernwick::dashapp
