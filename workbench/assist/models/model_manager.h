// What the model manager window does with tok.xml, without the window: the list it shows, adding,
// changing and deleting a model, the key behind a row, and the test call. Every change re-reads the
// file, applies that one change and writes the file back (tok_file.h), so what other windows stored
// meanwhile is kept; only after the write succeeded does the list change. GUI thread only, but for
// the test call's request (sendTestCall, testModel), which runs on a worker.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/http.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist {

inline constexpr std::string_view kDefaultTestPrompt = "什么是药物警戒和医疗器械警戒，有什么不同？";
inline constexpr std::chrono::seconds kTestCallTimeout{60};

// Eight asterisks for a non-empty key, "" for an empty one.
std::string keyMask(std::string_view key);

struct ManagerRow {
  std::string name, url, model, keyMask;
};

// The four fields of the manager's form, as typed.
struct ModelForm {
  std::string name, url, model, apiKey;
};

// What a handler tells the user: an error box "错误", a success box "成功", or nothing.
struct ManagerOutcome {
  enum class Kind { None, Error, Success };
  Kind kind = Kind::None;
  std::string text;
  static ManagerOutcome error(std::string text) { return {Kind::Error, std::move(text)}; }
  static ManagerOutcome success(std::string text) { return {Kind::Success, std::move(text)}; }
};

class ModelManagerModel {
 public:
  // Reads the list of `file`, which exists. Throws Error: `malformed` tells a file that does not
  // parse ("XML文件格式错误！") from one that cannot be read at all.
  using OpenError = TokError;
  explicit ModelManagerModel(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  const std::vector<ManagerRow>& rows() const { return rows_; }

  ManagerOutcome add(const ModelForm& form);
  ManagerOutcome modify(std::optional<std::size_t> selected, const ModelForm& form);
  // The name the deletion question names, or the error when nothing is selected.
  ManagerOutcome checkDelete(std::optional<std::size_t> selected) const;
  ManagerOutcome remove(std::size_t selected);
  // The stored key of the row's model ("" when the file or the entry lacks it).
  std::string storedKey(std::size_t row) const;

 private:
  std::filesystem::path file_;
  std::vector<ManagerRow> rows_;
};

struct TestCallResult {
  bool ok = false;
  std::string error;                 // the error box's text when !ok
  std::string modelId;               // the entry's model identifier
  std::string answer;                // trimmed answer text when ok
  std::string note;                  // what was made of unpaired surrogate escapes; "" for none
};

// The test call in its two steps: the checks of the selection, the prompt and the entry, which
// build the request (GUI thread: nothing is sent), then the request and the trimmed answer text
// (on a worker: a model may take minutes to answer; `cancel`, set from another thread, aborts the
// transfer). Neither throws.
struct TestCallPlan {
  TestCallResult checked;  // the refusal when a check failed; else the model identifier
  std::optional<platform::HttpRequest> request;  // set when every check passed
};
TestCallPlan planTestCall(const std::filesystem::path& file, const std::optional<std::string>& selectedName,
                          std::string_view prompt, std::chrono::milliseconds timeout = kTestCallTimeout);
TestCallResult sendTestCall(platform::HttpClient& client, const TestCallPlan& plan,
                            const platform::HttpCancel* cancel);

// Both steps on the caller's thread, which must not be a window's (chat_request.h).
TestCallResult testModel(platform::HttpClient& client, const std::filesystem::path& file,
                         const std::optional<std::string>& selectedName, std::string_view prompt,
                         std::chrono::milliseconds timeout = kTestCallTimeout);

}  // namespace veltora::assist
