// A small key/value settings file: UTF-8 text, one "key=value" entry a line, entries kept in the
// order in which they stand. In values, a backslash, a line feed, a carriage return and a tab are
// written as \\, \n, \r and \t; no other control character (NUL, U+0001, …, DEL) may stand in a
// file or a value, since it would cut the value where it is handed on (a URL, a path, an XML text).
// Blank lines and lines starting with "#" are skipped when reading and not written back. A file
// beyond platform::kSettingsFileLimit is refused unread.
//
// Reading never changes the file's content; an unreadable or malformed file is an Error, never
// replaced by defaults. Writing is atomic (see writeFileAtomically). A SettingsFile value is not shared between
// threads without locking.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/files.h"

namespace veltora::platform {

class SettingsFile {
 public:
  // Reads `file`. A missing file gives empty settings. Throws Error naming the file (and line) when
  // it cannot be read, is no regular file, is too large, is not UTF-8, holds a control character or
  // has a line without "=" or with an empty key.
  static SettingsFile load(const std::filesystem::path& file);
  // Settings that hold secrets (account values, a key's password): the file is its owner's only. A
  // missing file is written with `defaults`, readable and writable by the owner alone, and they are
  // returned. An existing regular file that the user owns and others may read (any group or world
  // bit) is made the owner's only first, then read; a file of another user, and anything that is no
  // regular file (a folder in its place), is read as it is (and refused). A file without any
  // setting (cut off or emptied: the file is always written whole) is refused too, so that its
  // defaults are never taken for the user's. Throws as load() and save().
  static SettingsFile loadPrivate(const std::filesystem::path& file, const SettingsFile& defaults);
  // Parses the text form (used by load; `source` names the origin in messages).
  static SettingsFile parse(std::string_view text, std::string_view source);

  std::optional<std::string> get(std::string_view key) const;
  std::string get(std::string_view key, std::string_view fallback) const;
  // Sets a value: in its place when the key exists, else at the end. A key must be non-empty UTF-8
  // without "=", line breaks, or blanks at either end, and must not start with "#"; values may hold
  // any UTF-8 text without control characters other than tab, line feed and carriage return.
  // Throws Error otherwise.
  void set(std::string_view key, std::string_view value);
  bool remove(std::string_view key);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  std::string text() const;
  // Writes the settings to `file` atomically. Throws Error naming the file on failure.
  void save(const std::filesystem::path& file, FileAccess access = FileAccess::Default) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace veltora::platform
