// A stand-in xdg-open first on PATH for the life of the object: it appends its argument to log()
// and then runs `script` (for example "exit 3" for a desktop without a file manager or browser).
// PATH is put back afterwards. Set up and end it on the test's main thread only.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace veltora::testing {

class FakeXdgOpen {
 public:
  explicit FakeXdgOpen(const std::string& script) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    const std::filesystem::path program = bin_.path() / "xdg-open";
    std::ofstream(program) << "#!/bin/sh\necho \"$1\" >> '" << log().string() << "'\n" << script << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin_.path().string() + ":" + saved_).c_str(), 1);
  }
  ~FakeXdgOpen() { ::setenv("PATH", saved_.c_str(), 1); }
  FakeXdgOpen(const FakeXdgOpen&) = delete;
  FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

  std::filesystem::path log() const { return bin_.path() / "opened.txt"; }

 private:
  TempFolder bin_;
  std::string saved_;
};

}  // namespace veltora::testing
