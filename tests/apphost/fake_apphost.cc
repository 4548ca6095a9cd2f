// A stand-in app host library: PageAppMain gives FAKE_RESULT and writes the
// result, the loader version and the app.json path to the file
// FAKE_APPHOST_SEEN names, so that a test knows which library ran.
#include <cstdio>
#include <cstdlib>

#ifdef FAKE_RESULT
extern "C" __attribute__((visibility("default"))) int PageAppMain(int loader, const char* app_json) {
  if (const char* seen = std::getenv("FAKE_APPHOST_SEEN")) {
    if (std::FILE* f = std::fopen(seen, "w")) {
      std::fprintf(f, "%d %d %s\n", FAKE_RESULT, loader, app_json);
      std::fclose(f);
    }
  }
  return FAKE_RESULT;
}
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 0; }
#endif
