#include "core/program/page_commands/replies.h"

#include <utility>

#include "lib/json/writer.h"

namespace fernwick::pagecmd {

std::string_view CodeText(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {"busy",
       "Too many calls are running at once or another Ask AI request is still in flight, so wait for the current "
       "call to finish before starting another."},
      {"never",
       "This permission is turned off for this HTML file app, and can only be turned back on in Fernwick Settings."},
      {"invalid",
       "The call's arguments or handle are invalid, so check the parameter types, lengths, and handle ID passed to "
       "WispJS."},
      {"revoked",
       "Access to this permission or folder was removed in Fernwick Settings, so ask the person to choose or allow "
       "it again."},
      {"stopped",
       "The call was stopped by the page, by Stop in Fernwick, or by a page reload, so start a new call if the "
       "result is still needed."},
      {"io_error",
       "Reading or writing the file or folder failed, so check that it still exists and is writable before trying "
       "again."},
      {"dismissed",
       "The person chose Not Now. Requests the page makes by itself are refused for one minute without asking, "
       "while a request started by a click or key press asks again."},
      {"host_gone",
       "The app window lost its connection to Fernwick, so make sure Fernwick is running and reopen the app if "
       "needed."},
      {"too_large",
       "The request, a file, or the AI reply was longer than the AI model accepts or past Fernwick's 4 MiB limit, "
       "so send less text or ask for a shorter reply."},
      {"unavailable",
       "This feature is not available in this version of Fernwick or on this platform, so check whether wisp.use "
       "returned it or fall back cleanly."},
      {"shared_folder",
       "This HTML file is in a folder other people or programs can change (such as a sync service, git remote or "
       "shared folder), so Fernwick refuses background services and page commands for it there."},
      {"unpinned_script",
       "This HTML file loads an outside script without an integrity hash, so choose Pin These Scripts in Fernwick "
       "on your own file, or add integrity and crossorigin attributes to the script in error.url or copy it into "
       "the file."},
      {"caller_untrusted",
       "Only HTML files the person made or claimed as theirs can use background services or run commands from a "
       "browser tab, and this HTML file came from somewhere else."},
      {"folder_downloads",
       "HTML files in the Downloads folder cannot use this. Move the HTML file to one of your own folders."},
      {"permission_denied",
       "This call came from outside the main app window or used a restricted path, so run it in the top page on a "
       "file or folder the person picked."},
  };
  for (const auto& [c, text] : kTexts)
    if (c == code) return text;
  return {};
}

std::string OK(const json::Value& value) {
  json::Value v = json::Value::MakeObject();
  v.object().Set("ok", true);
  v.object().Set("value", value);
  auto out = json::Write(v, json::GoNoHtmlOptions());
  return out ? *out : std::string(R"({"ok":true,"value":null})");
}

std::string Fail(std::string_view code, std::string_view message) {
  json::Value v = json::Value::MakeObject();
  v.object().Set("ok", false);
  v.object().Set("code", std::string(code));
  std::string_view text = message.empty() ? CodeText(code) : message;
  if (!text.empty()) v.object().Set("message", std::string(text));
  auto out = json::Write(v, json::GoNoHtmlOptions());
  return out ? *out : std::string(R"({"ok":false,"code":"io_error"})");
}

}  // namespace fernwick::pagecmd
