// The user's standard folders on Linux, following the XDG conventions.
//
// Each lookup takes the name of an override variable so that the program can
// point a folder elsewhere (tests, portable installs); an override that is set
// to a non-empty value wins. Relative values of XDG variables are ignored, as
// the XDG rules ask.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace base {

// $HOME, else the home folder of the user's password entry.
Result<std::string> HomeDir();
// $<override_env> if set, else $XDG_CONFIG_HOME, else ~/.config. The caller
// appends its own folder name.
Result<std::string> ConfigBaseDir(std::string_view override_env);
// $<override_env> if set (used as is), else $XDG_DATA_HOME/<app>, else
// ~/.local/share/<app>.
Result<std::string> DataDir(std::string_view override_env, std::string_view app);
// `xdg-user-dir DOWNLOAD` when it answers with an absolute folder other than
// the home folder itself, else ~/Downloads.
Result<std::string> DownloadsDir();
// The folders of the XDG user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs,
// else <home>/.config/user-dirs.dirs) in file order: each XDG_<NAME>_DIR
// value with a leading "$HOME" replaced by home; values that are not
// absolute are left out. Empty when the file cannot be read.
std::vector<std::string> XdgUserDirs(std::string_view home);
// The value of an environment variable, "" when unset.
std::string Getenv(std::string_view name);

}  // namespace base
