#include "app/sheets/folder_flow.h"

#include "app/appmodel/folder_chooser.h"
#include "app/loop/loop.h"

namespace fernwick::app::sheets::FolderFlow {
namespace {

using appmodel::AppModel;

void ServeChosen(const std::shared_ptr<AppModel>& model, const std::optional<std::string>& path) {
  if (!path || path->empty()) return;
  HostAction action{HostAction::serveFolder{*path, "", false}};
  model->check(action, [model, action, path = *path](CheckResult result) {
    if (const auto* answer = std::get_if<HostCheckAnswer>(&result); answer && !answer->sharedService.empty())
      return model->setSheet(model::PreviewSheet::addFolder(path, answer->sharedService));
    model->send(action);
  });
}

}  // namespace

void serveFolder(const std::shared_ptr<AppModel>& model) {
  model->loop().Post([model] {
    const std::shared_ptr<appmodel::FolderChooser> chooser = model->folderChooser();
    if (!chooser) return;
    if (model->isSample()) {
      if (std::optional<std::string> first = chooser->first(model->snapshot())) return ServeChosen(model, first);
    }
    chooser->choose(std::nullopt, model->snapshot(),
                    [model](std::optional<std::string> chosen) { ServeChosen(model, chosen); });
  });
}

void findIt(const model::Folder& folder, const std::shared_ptr<AppModel>& model) {
  model->loop().Post([model, id = folder.id, path = folder.path] {
    const std::shared_ptr<appmodel::FolderChooser> chooser = model->folderChooser();
    if (!chooser) return;
    chooser->choose(path, model->snapshot(), [model, id](std::optional<std::string> chosen) {
      if (!chosen || chosen->empty()) return;
      model->setSheet(model::PreviewSheet::relinkFolder(id, *chosen));
    });
  });
}

}  // namespace fernwick::app::sheets::FolderFlow
