// The two ways a save meets a disk that will not take it, for the tests of every file writer: a
// full disk (through the file replacement's file system, which every writer goes through) and a folder that
// refuses new files. With the folder's content before and after, a test checks that a failed save
// leaves every old file byte for byte.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/platform/files.h"
#include "tests/support/file_faults.h"

namespace veltora::testing {

// While alive, every new file takes at most `bytes` bytes; the write beyond fails with ENOSPC.
class FullDisk {
 public:
  explicit FullDisk(std::uint64_t bytes = 0) : fileSystem_(withRoom(bytes)), used_(fileSystem_) {}

 private:
  static FaultyFileSystem withRoom(std::uint64_t bytes) {
    FaultyFileSystem fileSystem;
    fileSystem.room = bytes;
    return fileSystem;
  }
  FaultyFileSystem fileSystem_;
  UsedFileSystem used_;
};

// While alive, `folder` and the folders below it take no new file, while the files in them can still
// be read and written in place (as a folder made immutable, or one whose owner may change files but
// not add them): the folders are made read-only and the files writable by everyone, and when the
// tests run as root (whom permissions do not stop) the process works as the user "nobody" meanwhile.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    folders_.push_back(folder_);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (entry.is_directory()) {
        folders_.push_back(entry.path());
      } else {
        std::filesystem::permissions(entry.path(), static_cast<std::filesystem::perms>(0666));
      }
    }
    for (const auto& path : folders_) std::filesystem::permissions(path, static_cast<std::filesystem::perms>(0555));
    if (::geteuid() == 0) {
      if (::seteuid(65534) != 0) throw std::runtime_error("seteuid(nobody) failed");
      dropped_ = true;
    }
  }
  ~ReadOnlyFolder() {
    if (dropped_) (void)::seteuid(0);
    for (const auto& path : folders_) {
      std::error_code ignored;
      std::filesystem::permissions(path, static_cast<std::filesystem::perms>(0755), ignored);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> folders_;
  bool dropped_ = false;
};

// Every file below `folder`, by its path relative to it, with its bytes.
inline std::map<std::string, std::string> folderContent(const std::filesystem::path& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      content[entry.path().lexically_relative(folder).string()] = platform::readFile(entry.path());
    }
  }
  return content;
}

// Runs `save` twice, on a disk that takes `room` bytes a file and then with `folder` read-only;
// each time every file below `folder` must stay byte for byte (a gtest failure otherwise). Gives the
// two failure texts, the full disk's first ("no error" for a save that succeeded).
inline std::array<std::string, 2> failedSaves(const std::filesystem::path& folder, std::uint64_t room,
                                              const std::function<void()>& save) {
  std::array<std::string, 2> texts{"no error", "no error"};
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto before = folderContent(folder);
    try {
      if (attempt == 0) {
        FullDisk disk(room);
        save();
      } else {
        ReadOnlyFolder readOnly(folder);
        save();
      }
    } catch (const std::exception& error) {
      texts[attempt] = error.what();
    }
    EXPECT_EQ(folderContent(folder), before) << (attempt == 0 ? "on a full disk" : "in a read-only folder");
  }
  return texts;
}

}  // namespace veltora::testing
