#include "app/screens/model/sheet_form.h"

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fernwick::app::screens {
namespace {

using S = model::PreviewSheet;

// A case by its name and the names of its texts, in order.
struct Form {
  std::string_view name;
  std::vector<std::string_view> texts;
};

// In the order of the sheet's cases.
const std::array<Form, std::variant_size_v<S::Case>>& Forms() {
  static const std::array<Form, std::variant_size_v<S::Case>> forms{{
      {"trustFolder", {"name", "path"}},
      {"accountFolder", {"username"}},
      {"teamSetup", {"folderID"}},
      {"relinkFolder", {"folderID", "path"}},
      {"merge", {"childID"}},
      {"addFolder", {"path", "service"}},
      {"connect", {}},
      {"customCommand", {}},
      {"changePort", {}},
      {"moveFromLocal", {}},
      {"movedFromLocal", {}},
  }};
  return forms;
}

// The texts of each case, in its form's order.
struct TextsOf {
  std::vector<std::string> operator()(const S::TrustFolder& c) const { return {c.name, c.path}; }
  std::vector<std::string> operator()(const S::AccountFolder& c) const { return {c.username}; }
  std::vector<std::string> operator()(const S::TeamSetup& c) const { return {c.folderID}; }
  std::vector<std::string> operator()(const S::RelinkFolder& c) const { return {c.folderID, c.path}; }
  std::vector<std::string> operator()(const S::Merge& c) const { return {c.childID}; }
  std::vector<std::string> operator()(const S::AddFolder& c) const { return {c.path, c.service}; }
  template <class C>
  std::vector<std::string> operator()(const C&) const {
    return {};
  }
};

S Make(size_t index, std::vector<std::string> t) {
  switch (index) {
    case 0: return S::trustFolder(std::move(t[0]), std::move(t[1]));
    case 1: return S::accountFolder(std::move(t[0]));
    case 2: return S::teamSetup(std::move(t[0]));
    case 3: return S::relinkFolder(std::move(t[0]), std::move(t[1]));
    case 4: return S::merge(std::move(t[0]));
    case 5: return S::addFolder(std::move(t[0]), std::move(t[1]));
    case 6: return S::connect();
    case 7: return S::customCommand();
    case 8: return S::changePort();
    case 9: return S::moveFromLocal();
    default: return S::movedFromLocal();
  }
}

}  // namespace

json::Value sheetJSON(const S& sheet) {
  const Form& form = Forms()[sheet.value.index()];
  json::Object out;
  out.Set("case", json::Value(std::string(form.name)));
  out.Set("id", json::Value(sheet.id()));
  std::vector<std::string> texts = std::visit(TextsOf{}, sheet.value);
  for (size_t i = 0; i < texts.size(); ++i) out.Set(std::string(form.texts[i]), json::Value(std::move(texts[i])));
  return json::Value(std::move(out));
}

base::Result<S> sheetFromJSON(const json::Value& v) {
  if (!v.IsObject()) return base::Fail("screens: a sheet is an object");
  const json::Value* name = v.object().Find("case");
  if (!name || !name->IsString()) return base::Fail("screens: a sheet names its case");
  const auto& forms = Forms();
  for (size_t i = 0; i < forms.size(); ++i) {
    if (forms[i].name != name->string()) continue;
    std::set<std::string_view> known{"case", "id"};
    std::vector<std::string> texts;
    for (std::string_view key : forms[i].texts) {
      known.insert(key);
      const json::Value* t = v.object().Find(key);
      if (!t || !t->IsString())
        return base::Fail("screens: the sheet " + name->string() + " needs the text " + std::string(key));
      texts.push_back(t->string());
    }
    for (const json::Member& m : v.object())
      if (!known.contains(m.key)) return base::Fail("screens: the sheet " + name->string() + " holds no " + m.key);
    return Make(i, std::move(texts));
  }
  return base::Fail("screens: no sheet " + name->string());
}

}  // namespace fernwick::app::screens
