// The core program.
#include "core/program/entry/entry.h"

int main(int argc, char** argv) { return fernwick::fernwick::Main(argc, argv); }
