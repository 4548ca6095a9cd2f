#include "core/pages/site/hooks.h"

namespace fernwick::server {

Hooks::Hooks() noexcept = default;
Hooks::Hooks(const Hooks&) = default;
Hooks::Hooks(Hooks&&) noexcept = default;
Hooks& Hooks::operator=(const Hooks&) = default;
Hooks& Hooks::operator=(Hooks&&) noexcept = default;
Hooks::~Hooks() = default;

}  // namespace fernwick::server
