// A case moved into an action: one table over all the cases, compiled here
// alone instead of in every unit that makes an action.
#include "app/hostwire/host_action.h"

#include <array>

namespace fernwick::app::hostwire {
namespace {

template <size_t I>
HostAction::Case MakeAt(void* c) {
  return HostAction::Case(std::in_place_index<I>,
                          std::move(*static_cast<std::variant_alternative_t<I, HostAction::Case>*>(c)));
}

template <size_t... I>
constexpr auto Makers(std::index_sequence<I...>) {
  return std::array{&MakeAt<I>...};
}

}  // namespace

HostAction::HostAction(Placed placed) : value([placed] {
  static constexpr auto kMakers = Makers(std::make_index_sequence<std::variant_size_v<Case>>());
  return kMakers[placed.index](placed.c);
}()) {}

}  // namespace fernwick::app::hostwire
