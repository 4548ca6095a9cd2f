// How the launcher program finds the app host library it may load: the app
// must be one the core installed (its desktop entry and app.json), a copy of
// the desktop app must hold the library, and the library must carry the
// maker's signature. Each function gives 0 or the failure's exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::pageapp {

// Exit codes of the launcher.
inline constexpr int kChanged = 11;    // the launcher or the app's entry is not as installed
inline constexpr int kBadAppJSON = 20;  // app.json missing, unreadable or breaking its rules
inline constexpr int kNoHost = 21;     // no copy of the desktop app holds the library
inline constexpr int kUnverified = 12;  // no library passes the signature check
inline constexpr int kNotLoaded = 13;  // the checked library does not load
inline constexpr int kNoEntry = 14;    // the loaded library has no PageAppMain

inline constexpr std::string_view kLibraryName = "libfernwick-apphost.so";
inline constexpr std::string_view kSignatureSuffix = ".sig";
// The largest library read.
inline constexpr size_t kMaxLibrary = 512u << 20;

// The two texts of app.json the launcher reads.
struct AppJSON {
  std::string host_bundle_id;  // not empty, under 256 bytes
  std::string team_id;         // ten characters 0-9 and A-Z
};
// 0 with *out filled, or kBadAppJSON.
int ReadAppJSON(const std::string& path, AppJSON* out);

// The positions of the paths kept, in the order they are tried: Trash
// copies dropped ("/.Trash/", "/.Trashes/", "/.local/share/Trash/",
// "/.Trash-"), then those under /usr/ or /opt/, then those under the home's
// ".local/", then the rest, each pass in the given order.
std::vector<size_t> OrderHosts(const std::vector<std::string>& paths, std::string_view home);

// The folders that may hold the library, ordered: the launcher's own
// folder and those of the programs that "<bundle id>.desktop" entries of the
// XDG applications folders start, each only when it holds the library.
std::vector<std::string> HostsFor(std::string_view bundle_id, const std::string& launcher_dir, std::string_view home);

// A library that passed the check: its bytes as they were verified.
struct CheckedLibrary {
  std::string path;
  std::string bytes;
};
// 0 when the file at path, opened without following a link, is a plain file
// of this user or root that no one else may write, and its signature (the
// file path + ".sig", under the same rules) is the Ed25519 signature of its
// SHA-256 under public_key; the bytes verified go into *out. Else kUnverified.
int CheckLibrary(const std::string& path, std::string_view public_key, CheckedLibrary* out);
// The first host folder whose library passes CheckLibrary, else kUnverified.
int FirstLibrary(const std::vector<std::string>& hosts, std::string_view public_key, CheckedLibrary* out);

// The whole search for install id `id` of the launcher at exe: its desktop
// entry (kChanged), app.json (kBadAppJSON), the hosts (kNoHost), the
// library (kUnverified). *name gets the entry's Name when it has one;
// *app_json the path of app.json.
int FindLibrary(std::string_view id, const std::string& exe, std::string_view home, std::string_view public_key,
                CheckedLibrary* out, std::string* name, std::string* app_json);

}  // namespace fernwick::pageapp
