#include "app/tessel/tessel_attached.h"

#include <QQmlEngine>
#include <QQuickItem>

#include "app/tessel/palette.h"

namespace fernwick::tessel {
namespace {

QObject* parentOf(QObject* o) {
  if (auto* item = qobject_cast<QQuickItem*>(o); item && item->parentItem()) return item->parentItem();
  return o->parent();
}

}  // namespace

TesselAttached::TesselAttached(QObject* owner) : QObject(owner), owner_(owner) {
  if (auto* item = qobject_cast<QQuickItem*>(owner))
    connect(item, &QQuickItem::parentChanged, this, &TesselAttached::ownerMoved);
}

void TesselAttached::ownerMoved() {
  for (const QPointer<const TesselAttached>& a : heard_)
    if (a) disconnect(a, nullptr, this, nullptr);
  heard_.clear();
  listening_ = false;
  emit changed();
}

void TesselAttached::listenUp() const {
  // Every attached object above, not only the present provider: bindings
  // may be read before the one that sets a value above has run. Each is
  // met once per walk and the walk runs once until the owner moves, so no
  // connection repeats; a unique connection would scan every listener of
  // the root on each new one, quadratic in the items below it.
  if (listening_) return;
  listening_ = true;
  for (QObject* o = parentOf(owner_); o; o = parentOf(o)) {
    auto* a = qobject_cast<TesselAttached*>(qmlAttachedPropertiesObject<Tessel>(o, false));
    if (!a) continue;
    connect(a, &TesselAttached::changed, this, &TesselAttached::changed);
    heard_.push_back(a);
  }
}

const TesselAttached* TesselAttached::provider(bool forDark) const {
  // Bounded by the depth of the item tree.
  for (QObject* o = owner_; o; o = parentOf(o)) {
    auto* a = qobject_cast<TesselAttached*>(qmlAttachedPropertiesObject<Tessel>(o, false));
    if (a && (forDark ? a->darkSet_ : a->kindSet_)) return a;
  }
  return nullptr;
}

bool TesselAttached::dark() const {
  listenUp();
  const TesselAttached* p = provider(true);
  return p ? p->dark_ : false;
}

void TesselAttached::setDark(bool dark) {
  if (darkSet_ && dark_ == dark) return;
  darkSet_ = true;
  dark_ = dark;
  emit changed();
}

QObject* TesselAttached::palette() const {
  QObject* p = tessel::palette(dark());
  QQmlEngine::setObjectOwnership(p, QQmlEngine::CppOwnership);
  return p;
}

QString TesselAttached::cardKind() const {
  listenUp();
  const TesselAttached* p = provider(false);
  return p ? p->kind_ : QStringLiteral("plain");
}

void TesselAttached::setCardKind(const QString& kind) {
  if (kindSet_ && kind_ == kind) return;
  kindSet_ = true;
  kind_ = kind;
  emit changed();
}

QColor TesselAttached::foreground() const {
  const QString kind = cardKind();
  const char* name = kind == QLatin1String("warn") ? "warnFg" : kind == QLatin1String("err") ? "errFg" : "ink";
  return paletteColor(dark(), QString::fromLatin1(name));
}

}  // namespace fernwick::tessel
