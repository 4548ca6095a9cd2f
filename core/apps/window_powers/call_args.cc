#include "core/apps/window_powers/call_args.h"

#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::windowpowers {
namespace {

// Walks the members of obj; each whose key names one of `names` (ASCII case
// folded) is handed to take with the name's index. False as soon as take
// refuses one.
template <typename Take>
bool Members(const json::Value& obj, std::initializer_list<std::string_view> names, Take take) {
  for (const json::Member& m : obj.object().members()) {
    size_t i = 0;
    for (std::string_view name : names) {
      if (base::EqualFold(m.key, name)) {
        if (!take(i, m.value)) return false;
        break;
      }
      ++i;
    }
  }
  return true;
}

bool Text(const json::Value& v, std::optional<std::string>& out) {
  if (v.IsNull()) return true;
  if (!v.IsString()) return false;
  out = v.string();
  return true;
}

bool Text(const json::Value& v, std::string& out) {
  if (v.IsNull()) return true;
  if (!v.IsString()) return false;
  out = v.string();
  return true;
}

bool Number(const json::Value& v, std::optional<double>& out) {
  if (v.IsNull()) return true;
  if (!v.IsNumber()) return false;
  out = v.number().value();
  return true;
}

bool Flag(const json::Value& v, std::optional<bool>& out) {
  if (v.IsNull()) return true;
  if (!v.IsBool()) return false;
  out = v.bool_value();
  return true;
}

bool Item(const json::Value& v, MenuItemArgs& out) {
  if (v.IsNull()) return true;
  if (!v.IsObject()) return false;
  return Members(v, {"id", "label", "accelerator"}, [&](size_t i, const json::Value& m) {
    switch (i) {
      case 0: return Text(m, out.id);
      case 1: return Text(m, out.label);
      default: return Text(m, out.accelerator);
    }
  });
}

bool Items(const json::Value& v, std::vector<MenuItemArgs>& out) {
  out.clear();
  if (v.IsNull()) return true;
  if (!v.IsArray()) return false;
  out.resize(v.array().size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (!Item(v.array()[i], out[i])) return false;
  }
  return true;
}

bool Section(const json::Value& v, MenuSection& out) {
  if (v.IsNull()) return true;
  if (!v.IsObject()) return false;
  return Members(v, {"label", "items"}, [&](size_t i, const json::Value& m) {
    return i == 0 ? Text(m, out.label) : Items(m, out.items);
  });
}

}  // namespace

ArgsObject ReadArgs(std::string_view raw) {
  const std::string trimmed = base::TrimSpace(raw);
  if (trimmed.empty() || trimmed == "null") return {};
  auto v = json::Read(trimmed);
  if (!v || !v->IsObject()) return {.ok = false};
  return {.ok = true, .object = std::move(*v)};
}

std::optional<WindowArgs> DecodeWindowArgs(std::string_view raw) {
  ArgsObject a = ReadArgs(raw);
  if (!a.ok) return std::nullopt;
  WindowArgs out;
  if (!a.object) return out;
  bool ok = Members(*a.object, {"title", "text", "x", "y", "width", "height"}, [&](size_t i, const json::Value& m) {
    switch (i) {
      case 0: return Text(m, out.title);
      case 1: return Text(m, out.text);
      case 2: return Number(m, out.x);
      case 3: return Number(m, out.y);
      case 4: return Number(m, out.width);
      default: return Number(m, out.height);
    }
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::vector<MenuSection>> DecodeMenu(std::string_view raw) {
  ArgsObject a = ReadArgs(raw);
  if (!a.ok) return std::nullopt;
  std::vector<MenuSection> out;
  if (!a.object) return out;
  bool ok = Members(*a.object, {"sections"}, [&](size_t, const json::Value& m) {
    out.clear();
    if (m.IsNull()) return true;
    if (!m.IsArray()) return false;
    out.resize(m.array().size());
    for (size_t i = 0; i < out.size(); ++i) {
      if (!Section(m.array()[i], out[i])) return false;
    }
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<SmallArgs> DecodeSmallArgs(std::string_view raw) {
  ArgsObject a = ReadArgs(raw);
  if (!a.ok) return std::nullopt;
  SmallArgs out;
  if (!a.object) return out;
  bool ok = Members(*a.object,
                    {"title", "body", "tag", "text", "accelerator", "id", "tooltip", "menu", "keepRunning", "on"},
                    [&](size_t i, const json::Value& m) {
                      switch (i) {
                        case 0: return Text(m, out.title);
                        case 1: return Text(m, out.body);
                        case 2: return Text(m, out.tag);
                        case 3: return Text(m, out.text);
                        case 4: return Text(m, out.accelerator);
                        case 5: return Text(m, out.id);
                        case 6: return Text(m, out.tooltip);
                        case 7: return Items(m, out.menu);
                        case 8: return Flag(m, out.keep_running);
                        default: {
                          std::optional<bool> on;
                          if (!Flag(m, on)) return false;
                          if (on) out.on = *on;
                          return true;
                        }
                      }
                    });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace fernwick::windowpowers
