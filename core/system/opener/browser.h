// Opening things in the system's applications: a web address in the browser,
// a folder in the file manager, a document in its application, and showing a
// file selected in the file manager.
//
// Each operation runs one child process (xdg-open, or the file manager's
// D-Bus ShowItems call for Reveal), waits for it to end and reports its
// failure as an error. The address or path is always one argument, never
// passed through a shell.
#pragma once

#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::browser {

// Opens a web address with the default browser.
base::Status OpenURL(const std::string& url);
// Opens a folder in the file manager.
base::Status OpenFolder(const std::string& path);
// Opens a document with its default application.
base::Status OpenDocument(const std::string& path);
// Shows path selected in the file manager; without a file manager that
// answers on D-Bus, opens the folder that holds it.
base::Status Reveal(const std::string& path);

// The commands the operations run, for tests: "open" or "reveal" and the
// argument.
std::vector<std::string> OpenCommand(const std::string& target);
std::vector<std::string> RevealCommand(const std::string& path);

}  // namespace fernwick::browser
