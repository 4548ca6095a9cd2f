#include "app/tessel/strings_map.h"

#include <string_view>

#include "app/strings/strings.h"

namespace fernwick::tessel {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

StringsMap::StringsMap(QObject* parent) : QQmlPropertyMap(this, parent) {
  namespace S = app::strings;
  auto* gallery = new QQmlPropertyMap(this);
  gallery->insert("title", qs(S::Preview::Gallery::title));
  gallery->insert("path", qs(S::Preview::Gallery::path));
  gallery->insert("note", qs(S::Preview::Gallery::note));
  gallery->insert("cards", qs(S::Preview::Gallery::cards));
  gallery->insert("plainRowTitle", qs(S::Preview::Gallery::plainRowTitle));
  gallery->insert("plainRowSubtitle", qs(S::Preview::Gallery::plainRowSubtitle));
  gallery->insert("rowTitle", qs(S::Preview::Gallery::rowTitle));
  gallery->insert("rowSubtitle", qs(S::Preview::Gallery::rowSubtitle));
  gallery->insert("switchTitle", qs(S::Preview::Gallery::switchTitle));
  gallery->insert("switchSubtitle", qs(S::Preview::Gallery::switchSubtitle));
  gallery->insert("badgeTitle", qs(S::Preview::Gallery::badgeTitle));
  gallery->insert("warnCardTitle", qs(S::Preview::Gallery::warnCardTitle));
  gallery->insert("warnCardSubtitle", qs(S::Preview::Gallery::warnCardSubtitle));
  gallery->insert("errCardTitle", qs(S::Preview::Gallery::errCardTitle));
  gallery->insert("errCardSubtitle", qs(S::Preview::Gallery::errCardSubtitle));
  gallery->insert("buttons", qs(S::Preview::Gallery::buttons));
  gallery->insert("plainButton", qs(S::Preview::Gallery::plainButton));
  gallery->insert("largeButton", qs(S::Preview::Gallery::largeButton));
  gallery->insert("primaryButton", qs(S::Preview::Gallery::primaryButton));
  gallery->insert("dangerButton", qs(S::Preview::Gallery::dangerButton));
  gallery->insert("withSymbol", qs(S::Preview::Gallery::withSymbol));
  gallery->insert("openDashboard", qs(S::Preview::Gallery::openDashboard));
  gallery->insert("pills", qs(S::Preview::Gallery::pills));
  gallery->insert("squircles", qs(S::Preview::Gallery::squircles));
  gallery->insert("statusDots", qs(S::Preview::Gallery::statusDots));
  gallery->insert("segmented", qs(S::Preview::Gallery::segmented));
  gallery->insert("segmentAll", qs(S::Preview::Gallery::segmentAll));
  gallery->insert("segmentNeedsYou", qs(S::Preview::Gallery::segmentNeedsYou));
  gallery->insert("segmentSynced", qs(S::Preview::Gallery::segmentSynced));
  gallery->insert("input", qs(S::Preview::Gallery::input));
  gallery->insert("inputValue", qs(S::Preview::Gallery::inputValue));
  gallery->insert("nesting", qs(S::Preview::Gallery::nesting));
  gallery->insert("outerFrame", qs(S::Preview::Gallery::outerFrame));
  gallery->insert("midFrame", qs(S::Preview::Gallery::midFrame));
  gallery->insert("innerFrame", qs(S::Preview::Gallery::innerFrame));
  gallery->insert("links", qs(S::Preview::Gallery::links));
  gallery->insert("link", qs(S::Preview::Gallery::link));
  gallery->insert("dangerLink", qs(S::Preview::Gallery::dangerLink));
  gallery->insert("back", qs(S::Preview::Gallery::back));
  gallery->freeze();
  auto* preview = new QQmlPropertyMap(this);
  preview->insert("Gallery", QVariant::fromValue<QObject*>(gallery));
  preview->freeze();
  auto* levels = new QQmlPropertyMap(this);
  levels->insert("trusted", qs(S::Levels::trusted));
  levels->insert("served", qs(S::Levels::served));
  levels->insert("synced", qs(S::Levels::synced));
  levels->insert("warning", qs(S::Levels::warning));
  levels->insert("error", qs(S::Levels::error));
  levels->freeze();
  insert("Preview", QVariant::fromValue<QObject*>(preview));
  insert("Levels", QVariant::fromValue<QObject*>(levels));
  freeze();
}

}  // namespace fernwick::tessel
