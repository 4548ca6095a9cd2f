// What a program that shows films does before it makes its application:
// start the web engine's Quick integration and, when it runs as root, where
// the engine's sandbox cannot start, run the engine without it.
#pragma once

namespace fernwick::film {

void prepareFilm();

}  // namespace fernwick::film
