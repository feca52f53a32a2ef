// Paths of an exact length in bytes below a test's folder, for the tests of what the programs do
// near the system's and the libraries' bounds on a path (a name of up to 255 bytes, a path of up to
// 4,095 bytes, SQLite's 512 bytes).
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace veltora::testing {

// A name of exactly `bytes` bytes ending in `ending`: Chinese characters (three bytes each) and as
// many "a" as make up the rest.
inline std::string nameOfBytes(std::size_t bytes, const std::string& ending = ".db") {
  if (bytes < ending.size()) throw std::invalid_argument("name shorter than its ending");
  std::string name;
  while (name.size() + 3 + ending.size() <= bytes) name += "药";
  name.append(bytes - ending.size() - name.size(), 'a');
  return name + ending;
}

// `folder`/…/`name` of exactly `bytes` bytes, the folders between (made here) of at most 200 bytes
// each.
inline std::filesystem::path pathOfBytes(const std::filesystem::path& folder, std::size_t bytes,
                                         const std::string& name) {
  std::filesystem::path path = folder;
  const std::size_t fixed = folder.native().size() + 1 + name.size();
  if (bytes < fixed) throw std::invalid_argument("folder and name longer than the path");
  std::size_t left = bytes - fixed;  // bytes of the folders between, each with its "/"
  while (left > 0) {
    if (left == 1) throw std::invalid_argument("no folder of one byte with its separator");
    // A folder takes its name and a separator; never leave a single byte for the next one.
    std::size_t part = std::min<std::size_t>(left, 201);
    if (left - part == 1) --part;
    path /= std::string(part - 1, 'd');
    left -= part;
  }
  std::filesystem::create_directories(path);
  return path / name;
}

}  // namespace veltora::testing
