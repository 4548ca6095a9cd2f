#include "app/screens/model/snapshot_face.h"

#include <QJSEngine>


namespace fernwick::app::screens {
namespace {

// Made once with the keys of the lists and the reader: a function that
// gives out, under each key, a value read once through reader.list and
// then kept as a plain value of out. The getters and their descriptors
// are shared by every snapshot value, so that a snapshot makes none.
constexpr const char* kLazy = R"((function(keys, reader) {
  const lists = {}
  for (const key of keys)
    lists[key] = {
      configurable: true, enumerable: true,
      get() {
        const value = reader.list(key)
        Object.defineProperty(this, key, {value: value, configurable: true, enumerable: true, writable: false})
        return value
      }
    }
  return out => Object.defineProperties(out, lists)
}))";

}  // namespace

QJSValue SnapshotLists::list(const QString& key) {
  const QByteArray k = key.toUtf8();
  const auto list = SnapshotDiff::listOf(std::string_view(k.constData(), static_cast<size_t>(k.size())));
  return list ? face_.list(*list) : QJSValue(QJSValue::UndefinedValue);
}

SnapshotFace::SnapshotFace(QJSEngine& engine) : engine_(engine), lists_(SnapshotDiff::listKeys().size()) {
  QJSEngine::setObjectOwnership(&reader_, QJSEngine::CppOwnership);
  readerValue_ = engine_.newQObject(&reader_);
  slice_ = engine_.globalObject().property(QStringLiteral("Array")).property(QStringLiteral("prototype")).property(
      QStringLiteral("slice"));
  const auto keys = SnapshotDiff::listKeys();
  QJSValue names = engine_.newArray(static_cast<uint>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i)
    names.setProperty(static_cast<quint32>(i),
                      QString::fromLatin1(keys[i].data(), static_cast<qsizetype>(keys[i].size())));
  lazy_ = engine_.evaluate(QString::fromLatin1(kLazy)).call({names, readerValue_});
}

SnapshotFace::~SnapshotFace() = default;

QJSValue SnapshotFace::make(const model::HostSnapshot& now, const model::HostSnapshot* before) {
  change_ = SnapshotDiff::changes(now, makes_ == 0 ? nullptr : before);
  now_ = &now;
  ++makes_;
  for (size_t k = 0; k < change_.lists.size(); ++k) {
    const SnapshotChange::List& l = change_.lists[k];
    List& list = lists_[k];
    list.size = l.size;
    if (l.same) continue;
    list.dirty.resize(l.size, 0);
    for (size_t i : l.changed) list.dirty[i] = 1;
    list.anyDirty = true;
  }
  const json::Value rest = now.ToJSONWithout(SnapshotDiff::listKeys());
  QJSValue values = engine_.newArray(static_cast<uint>(rest.object().size()));
  quint32 i = 0;
  for (const json::Member& m : rest.object()) {
    Kept& k = rest_[m.key];
    if (k.made.isUndefined() || !(k.json == m.value)) {
      k.made = maker_.value(m.value);
      k.json = m.value;
    }
    values.setProperty(i++, k.made);
  }
  return lazy_.call({maker_.object(rest.object(), values)});
}

QJSValue SnapshotFace::list(size_t key) {
  if (!now_) return QJSValue(QJSValue::UndefinedValue);
  List& list = lists_[key];
  if (list.array.isArray() && !list.anyDirty) return list.array;
  const auto n = static_cast<uint>(list.size);
  // The last array copied (the engine copies it in one step), its length
  // set, and only its changed places written.
  QJSValue made = list.array.isArray() && slice_.isCallable() ? slice_.callWithInstance(list.array) : QJSValue();
  const bool copied = made.isArray();
  if (copied)
    made.setProperty(QStringLiteral("length"), n);
  else
    made = engine_.newArray(n);
  list.dirty.resize(list.size, 1);
  for (size_t i = 0; i < list.size; ++i)
    if (!copied || list.dirty[i])
      made.setProperty(static_cast<quint32>(i), maker_.value(SnapshotDiff::element(*now_, key, i)));
  std::fill(list.dirty.begin(), list.dirty.end(), 0);
  list.anyDirty = false;
  list.array = made;
  return made;
}

}  // namespace fernwick::app::screens
