// The carried files as maps from path to bytes. Both maps are made once, on
// first use, and never change; any thread may read them.
#pragma once

#include <map>
#include <string_view>

namespace fernwick::dashapp {

using FileMap = std::map<std::string_view, std::string_view>;

// The dashboard application: "manifest.json" and every file it lists.
const FileMap& LocalAppFiles();

// The document template folder: "manifest.json", the carried template pages
// and "thumbnails/<id>.svg".
const FileMap& TemplateFiles();

}  // namespace fernwick::dashapp
