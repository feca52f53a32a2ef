// The fuzz targets' entry point in ordinary builds: runs the target once on each input file and
// reports how many ran. Used by the test suite to replay the seed corpora and the saved inputs
// (in the sanitizer build too), without clang's fuzzing engine.
//
//   fuzz_NAME [--known LIST] PATH...
//
// A PATH is a file or a folder whose files are replayed in name order. LIST is the known-crashes
// list: lines "NAME/FILE  # note"; an input of this target whose file name is listed is skipped and
// counted as such. A crash or an escaping exception ends the program, naming the input first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string targetName(const char* argv0) {
  std::string name = std::filesystem::path(argv0).filename().string();
  return name.rfind("fuzz_", 0) == 0 ? name.substr(5) : name;
}

std::set<std::string> knownCrashes(const std::filesystem::path& list, const std::string& target) {
  std::set<std::string> files;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    line.erase(0, line.find_first_not_of(" \t"));
    const std::string prefix = target + "/";
    if (line.rfind(prefix, 0) == 0) files.insert(line.substr(prefix.size()));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string target = targetName(argv[0]);
  std::set<std::string> known;
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--known" && i + 1 < argc) {
      known = knownCrashes(argv[++i], target);
      continue;
    }
    std::vector<std::filesystem::path> found;
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
    } else if (std::filesystem::is_regular_file(arg)) {
      found.push_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such input: %s\n", target.c_str(), arg.c_str());
      return 2;
    }
    inputs.insert(inputs.end(), found.begin(), found.end());
  }

  size_t replayed = 0;
  std::vector<std::string> skipped;
  for (const auto& input : inputs) {
    if (known.count(input.filename().string())) {
      skipped.push_back(input.filename().string());
      continue;
    }
    std::ifstream in(input, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Named before it runs, so that a crash report follows the name of its input.
    std::printf("input %s (%zu bytes)\n", input.string().c_str(), data.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++replayed;
  }
  std::printf("fuzz_%s: %zu inputs replayed, %zu SKIPPED as known crashes", target.c_str(), replayed,
              skipped.size());
  for (size_t i = 0; i < skipped.size(); ++i) std::printf("%s%s", i ? ", " : " (", skipped[i].c_str());
  std::printf("%s\n", skipped.empty() ? "" : ")");
  if (replayed == 0 && skipped.empty()) {
    std::fprintf(stderr, "fuzz_%s: no input found\n", target.c_str());
    return 1;
  }
  return 0;
}
