#include "app/screens/settings/folders_face.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/screens/model/model_object.h"
#include "app/sheets/folder_flow.h"

namespace fernwick::app::screens {

void FoldersFace::copy(const QString& text) const {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text, QClipboard::Clipboard);
}

void FoldersFace::serveFolder(QObject* model) const {
  if (auto* m = qobject_cast<ModelObject*>(model)) sheets::FolderFlow::serveFolder(m->model());
}

}  // namespace fernwick::app::screens
