// A shared library whose constructor leaves a mark file (named by VELTORA_LOAD_PROBE_MARK) as soon
// as it is loaded: what the interpreter tests load to see that no code is loaded.
#include <cstdlib>
#include <fstream>

namespace {

struct MarkWhenLoaded {
  MarkWhenLoaded() {
    if (const char* mark = std::getenv("VELTORA_LOAD_PROBE_MARK")) std::ofstream(mark) << "loaded";
  }
} markWhenLoaded;

}  // namespace
