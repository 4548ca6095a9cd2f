#include "app/strings/quit.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Quit {

std::string uploading(int64_t files) {
  return Cat({"Uploading ", Num(files), " files to Corvanta. Your files are already saved on this computer."});
}

std::string cantSaveTitle(std::string_view fileName) { return Cat({fileName, " can't save"}); }

std::string unsavedBody(const std::vector<std::string>& fileNames) {
  return Cat({"Edits in these HTML files aren't saved yet:\n\n", Join(fileNames, "\n"),
              "\n\nSave any open page in its browser tab (Ctrl+S), then check again. Quitting anyway loses "
              "unsaved edits."});
}

std::string portTitle(std::string_view port, std::string_view process) {
  return Cat({"Port ", port, " is in use by \u201c", process, "\u201d"});
}

std::string portTakenTitle(int64_t port) { return Cat({"Port ", Num(port), " is in use"}); }

std::string quitProcess(std::string_view process) { return Cat({"Quit ", process, " and retry"}); }

std::string usePort(int64_t port) { return Cat({"Use port ", Num(port)}); }

std::string wouldRetrySave(std::string_view fileName) {
  return Cat({"Build 1: this would try saving ", fileName, " again."});
}

std::string wouldQuitProcess(std::string_view process) {
  return Cat({"Build 1: this would quit ", process, " and start Fernwick on port 1212."});
}

std::string wouldUsePort(int64_t port) {
  return Cat({"Build 1: this would move every address to port ", Num(port), ". Saved browser data starts over."});
}

}  // namespace fernwick::app::strings::Quit
