#include "app/apphost/tray_item.h"

#include <QMetaObject>

#include "core/system/status_item/status_item.h"

namespace fernwick::apphost {

namespace {

constexpr int kIconSize = 32;

// The icon as a tray shows it: kIconSize square, ARGB32 in network byte
// order ("" without an icon).
std::string Pixels(const QImage& icon) {
  if (icon.isNull()) return {};
  const QImage image = icon.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32);
  std::string out;
  out.reserve(kIconSize * kIconSize * 4);
  for (int y = 0; y < kIconSize; y++)
    for (int x = 0; x < kIconSize; x++) {
      const QRgb p = x < image.width() && y < image.height() ? image.pixel(x, y) : 0;
      out += {static_cast<char>(qAlpha(p)), static_cast<char>(qRed(p)), static_cast<char>(qGreen(p)),
              static_cast<char>(qBlue(p))};
    }
  return out;
}

}  // namespace

std::unique_ptr<TrayItem> TrayItem::Connect(const std::string& id, const QImage& icon, Picks picks, std::string* why) {
  auto item = statusitem::ConnectApp("fernwick-pageapp-" + id);
  if (!item) {
    *why = item.error().message();
    return nullptr;
  }
  (*item)->SetPixmap(kIconSize, Pixels(icon));
  return std::unique_ptr<TrayItem>(new TrayItem(std::move(*item), std::move(picks)));
}

TrayItem::TrayItem(std::unique_ptr<statusitem::AppItem> item, Picks picks)
    : item_(std::move(item)), picks_(std::move(picks)) {
  // The item answers the panel on its own loop.
  loop_ = std::thread([this] { item_->Run([] {}); });
}

TrayItem::~TrayItem() {
  item_->Quit();
  loop_.join();
  item_.reset();
}

void TrayItem::OnMain(std::function<void()> fn) {
  // Queued with this item as context: dropped once the item is gone.
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void TrayItem::SetLook(const QString& title, const QString& tooltip) {
  item_->SetLook(title.toStdString(), tooltip.toStdString());
}

void TrayItem::SetMenu(const std::vector<MenuEntry>& entries, const QString& app_name) {
  item_->RemoveAll();
  for (const MenuEntry& e : entries) {
    const int made = item_->AddItem(e.label.toStdString());
    if (!e.enabled) item_->SetEnabled(made, false);
    item_->OnClick(made, [this, id = e.id] {
      OnMain([this, id] {
        if (picks_.entry) picks_.entry(id);
      });
    });
  }
  if (!entries.empty()) item_->AddSeparator();
  const int open = item_->AddItem("Open " + app_name.toStdString());
  item_->OnClick(open, [this] {
    OnMain([this] {
      if (picks_.open) picks_.open();
    });
  });
  const int quit = item_->AddItem("Quit " + app_name.toStdString());
  item_->OnClick(quit, [this] {
    OnMain([this] {
      if (picks_.quit) picks_.quit();
    });
  });
}

}  // namespace fernwick::apphost
