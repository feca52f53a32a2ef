// Whole-file reading, file replacement (the one way the programs write a file) and temporary files.
// Thread-safe (each call works on its own files); failures throw veltora::Error naming the file.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace veltora::platform {

// The whole content of a file, as bytes.
std::string readFile(const std::filesystem::path& file);

// The most bytes of a file the programs keep their settings in: the key files (setting.cfg,
// setting.xml, launcher.cfg, tarnix.cfg, models.cfg, version.txt) and the lists a user fills
// (tok.xml with its model list and prompts, the batch tools' reference examples, maskname.xml).
// Far above what a real one holds, so that another file put in its place, or one grown without end,
// is refused at once instead of read and parsed for minutes and quoted in a box.
inline constexpr std::uint64_t kSettingsFileLimit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kListFileLimit = std::uint64_t{16} << 20;

// The whole content of a settings file (readFile's failures and its sentence): refused when it is
// no regular file (a folder, a device, a pipe) or holds more than `limit` bytes, read at most that
// far (a file that grows meanwhile is refused too).
std::string readSettingsFile(const std::filesystem::path& file, std::uint64_t limit = kSettingsFileLimit);

enum class FileAccess {
  Default,    // a new file gets the usual permissions (umask applies); a replaced file keeps its own
  OwnerOnly,  // readable and writable by the owner only (key files, model lists)
};

// The one way the programs write a file: the content goes to a new hidden file beside `target` (in
// the same folder, so the final rename is atomic), which replaces the target only when it has been
// written whole and flushed to the disk. Readers see the old file or the new one, never a part, and
// a failure at any step leaves the old file byte for byte as it was and removes the new one.
//
// The hidden file has a short name of its own (".veltora-<16 hex digits>.tmp"), so a target of any
// name the disk allows has room beside it. The object holds a lock (flock) on it while it lives; a
// program killed meanwhile leaves it behind, and a later commit into the same folder removes such
// leftovers once no process holds their lock and they have not changed for a minute (only files
// of that name, and only the current user's), with what a library made beside them under their
// name with an ending of its own (SQLite's "-wal", libzip's archive being written). A target that
// is a symbolic link keeps the link: the file it leads to is replaced (the hidden file is made
// beside that one).
//
// Streamed writers call write(); a library that writes a file by its name (SQLite, libzip) writes
// to path() instead. commit() flushes the new file (fsync), renames it over the target and flushes
// the folder. An object that is destroyed without a commit removes its file. Every failure throws
// Error: `failureSentence` (default "写入文件 <target> 失败：") followed by the cause, whose
// system part comes from systemCause (failure_text.h). The system calls that write, flush and name
// the file go through fileSystem() (file_system.h). One object is used by one thread at a time.
class LeftoverSweeps;

class FileReplacement {
 public:
  // Creates the new file. Throws Error when the folder refuses it (missing, read-only, full).
  explicit FileReplacement(const std::filesystem::path& target, FileAccess access = FileAccess::Default,
                           std::string failureSentence = {});
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The file that is replaced: the target, or the file its symbolic links lead to.
  const std::filesystem::path& target() const { return target_; }
  // The new file, for libraries that open a file by name. Once this was asked for, commit() takes
  // whatever file stands at this path then (a library may have replaced it by a file of its own).
  const std::filesystem::path& path();
  // The same file by a path of a few dozen bytes, whatever the target's: through the folder this
  // object holds open ("/proc/self/fd/<descriptor>/<hidden name>"), for a library whose bound on a
  // path is shorter than the system's (SQLite's 512 bytes) and which names its own files after it
  // (SQLite's "<name>-journal"), so that they land beside the new file too. The path holds while
  // the object lives and its file is not in place, and only in this process; it is never shown
  // (name the target instead). Asking for it counts as asking for path().
  const std::filesystem::path& shortPath();

  // Appends bytes to the new file.
  void write(std::string_view bytes);
  // Writes bytes at `offset` of the new file, over bytes written before (headers completed after
  // the data they describe). The end of the file stays where write() left it.
  void writeAt(std::uint64_t offset, std::string_view bytes);
  // Bytes appended so far.
  std::uint64_t size() const { return size_; }

  // Makes the new file complete: flushed to the disk; nothing can be written after it.
  // commit() does this itself; call it first only where several files are replaced together.
  void finish();
  // Puts the finished file in place of the target (finishing it first when needed).
  void commit();
  // Puts the finished file under the first of nameFor(0), nameFor(1), … nameFor(count - 1) that no
  // file holds, never replacing a file (an earlier copy under such a name is kept), and returns the
  // name taken; throws Error when all are taken. Like commit(), a failure leaves no new file.
  std::filesystem::path commitUnderFreeName(const std::function<std::filesystem::path(unsigned)>& nameFor,
                                            unsigned count);

  // Appends the whole content of `source` (a copy in the kernel where the system can).
  void appendFileContent(const std::filesystem::path& source);
  // Leaves the flush to the disk to the caller: the file is put in place without waiting for the
  // disk, and flushToDisk must be called before anything relies on it surviving a crash. For a
  // large copy that a user waits for while its durability is needed only later.
  void deferFlush() { deferFlush_ = true; }

  // Throws Error(failureSentence + cause), removing the new file.
  [[noreturn]] void fail(const std::string& cause);

  // The commit looks for leftovers in the target's folder only when no replacement sharing `sweeps`
  // has looked there before (see LeftoverSweeps). `sweeps` must outlive the commit.
  void shareLeftoverSweeps(LeftoverSweeps& sweeps) { sweeps_ = &sweeps; }

 private:
  void discard();
  void releaseLock();
  void closeFolder();
  // What both commits do once the file has its name.
  void placed();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::filesystem::path shortTemp_;  // temp_ through the folder's descriptor, once asked for
  std::string tempName_;  // the new file's name in the folder open as folderFd_
  int folderFd_ = -1;     // the target's folder
  std::string failureSentence_;
  int fd_ = -1;  // the new file, open (and locked) until it is in place or removed
  std::uint64_t size_ = 0;
  bool byName_ = false;
  bool finished_ = false;
  bool committed_ = false;
  bool deferFlush_ = false;
  LeftoverSweeps* sweeps_ = nullptr;
};

// The folders a run of many saves has looked for leftovers in: the replacements that share one
// object look in each folder once, at the first commit into it, so that a run writing many files
// into one folder (an archive unpacked) lists that folder once, not once per file (which took time
// quadratic in the files). One object per run, used by one thread at a time.
class LeftoverSweeps {
 public:
  // True the first time it is asked for `folder`.
  bool firstLookIn(const std::filesystem::path& folder) { return looked_.insert(folder).second; }

 private:
  std::set<std::filesystem::path> looked_;
};

// Replaces `first` and then `second`, both finished or not: when putting `second` in place fails,
// `first`'s target gets back the file it had (or is removed when it had none), so the two targets
// stay a matching pair. Throws the failure of either.
void commitTogether(FileReplacement& first, FileReplacement& second);

// Replaces `file` with `content` through a FileReplacement (sharing `sweeps` when given).
void writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         FileAccess access = FileAccess::Default, LeftoverSweeps* sweeps = nullptr);

// Copies `source` to `target` through a FileReplacement (failures open with `failureSentence`, as
// there). Throws Error naming the file that could not be read or written.
void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::string failureSentence = {});

// Flushes `file`, already in place, and its folder to the disk (after FileReplacement::deferFlush).
// Throws Error(failureSentence + cause).
void flushToDisk(const std::filesystem::path& file, const std::string& failureSentence);

// Takes group and world access from `file` when it is a regular file the user owns; a file of
// another user, a folder or any other kind of file, or one that cannot be read, is left as it is.
// Never throws.
void keepToOwner(const std::filesystem::path& file);

// Creates a new, empty file with a unique name ending in `suffix` in the system's temporary folder
// (owner-only permissions) and returns its path. The file stays after the call, until the caller
// deletes it.
std::filesystem::path createTempFile(std::string_view suffix = {});

// A folder of this program's own in the system's temporary folder, open to its user only, for files
// handed to other programs (a page shown in the browser) that must not land in the program folder.
// Created on first use; removed with its content when the program ends (a normal exit, or
// removePrivateTempFolder). Throws Error when it cannot be created.
std::filesystem::path privateTempFolder();
// Removes the folder of privateTempFolder with its content, if it was created; the next use creates
// a new one. Called when the program ends.
void removePrivateTempFolder();

}  // namespace veltora::platform
