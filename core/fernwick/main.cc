// The core program.
#include "core/fernwick/entry.h"

int main(int argc, char** argv) { return fernwick::fernwick::Main(argc, argv); }
