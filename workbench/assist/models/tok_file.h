// tok.xml, the list of chat-completion models (name, URL, model identifier, key) that every
// model-assisted tool reads, and the batch tools' prompt memory stored beside it.
//
// Every function reads the file afresh. Every change re-reads the file, applies its one change to
// what it read and replaces the file atomically with owner-only permissions, under one lock for the
// whole process: two windows saving at once both keep their change, and a reader never sees half a
// file. A missing file is first written with the caller's default document; a file that does not
// parse is never replaced: readers and changes throw veltora::Error with the parser's message and
// leave it as it is. Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/error.h"
#include "core/platform/xml.h"

namespace veltora::assist {

// The endpoints of the default documents (settings; the defaults are the services' public
// endpoints). A settings file may override them with the keys deepseek_url, kimi_url and
// cloud_deepseek_url.
struct ModelEndpoints {
  std::string deepseek = "https://api.deepseek.com/chat/completions";
  std::string kimi = "https://api.moonshot.cn/v1/chat/completions";
  std::string cloudDeepseek = "https://qianfan.baidubce.com/v2/chat/completions";
};
// The settings file of the endpoints, beside tok.xml in the work folder. A default document written
// for a tok.xml takes the endpoints of the models.cfg beside it, and the built-in ones where there
// is none.
inline constexpr std::string_view kModelSettingsFile = "models.cfg";
// Reads the overrides from a key=value settings file; a missing file or key keeps the default.
// Throws Error when the file exists but cannot be read.
ModelEndpoints loadModelEndpoints(const std::filesystem::path& settingsFile);
// The endpoints for the model list `tokFile`: those of the models.cfg beside it, the built-in ones
// when there is none. A models.cfg that cannot be read stops every model tool until it is mended:
// no default list is written from it and no list is read, so no request leaves; this throws
// TokError (not malformed) "模型服务设置无法读取，修好之前不发出模型请求：" with the reader's cause,
// naming the file. Every reader and writer below asks it first; a tool asks it when it opens.
ModelEndpoints modelSettingsFor(const std::filesystem::path& tokFile);

inline constexpr std::string_view kManagerPlaceholderKey = "fill_in_tok_later";
inline constexpr std::string_view kBatchPlaceholderKey = "nokey";

// Which tool's default document a missing file gets.
enum class TokDefault {
  Manager,  // root data: DeepSeek (deepseek-chat), Kimi
  Batch,    // root data: DeepSeek (deepseek-v3 on the cloud platform), Kimi; key "nokey"
  Scoring,  // root models: DeepSeek only, children url, api_key, model
};
// The bytes of a default document.
std::string defaultTokText(TokDefault kind, const ModelEndpoints& endpoints = ModelEndpoints{});
// Writes the default document over `file` (the explicit reset; the readers below call it only for
// a missing file), with the endpoints of the models.cfg beside it (modelSettingsFor).
void writeDefaultTok(const std::filesystem::path& file, TokDefault kind);

struct ModelEntry {
  std::string name;  // "" when the attribute is missing
  std::optional<std::string> url, model, apiKey;  // the first child of that name; nullopt if none
};

// The model entries of a parsed document: the root's direct `model` children, in document order.
std::vector<ModelEntry> modelEntries(const platform::XmlDocument& document);
// The first entry whose name equals `name` character for character.
std::optional<ModelEntry> findModel(const platform::XmlDocument& document, std::string_view name);

// What the readers throw: `malformed` tells a file that does not parse from one that cannot be read.
struct TokError : Error {
  TokError(const std::string& what, bool malformed_) : Error(what), malformed(malformed_) {}
  bool malformed;
};

// Parses the file (white space kept), writing `createWith`'s default first when it is missing.
// Throws TokError (or Error when the default cannot be written).
platform::XmlDocument readTok(const std::filesystem::path& file, TokDefault createWith);
// Parses the file as it stands and never writes it: a missing file throws TokError
// "找不到文件 <path>" (the calls that only read the list).
platform::XmlDocument readTokAsIs(const std::filesystem::path& file);
// The names of the model entries, in file order.
std::vector<std::string> modelNames(const std::filesystem::path& file, TokDefault createWith);
// The names of the model entries of a list the tool only reads (readTokAsIs), for the tools that
// need a name attribute on every entry and at least one entry (the normaliser, the scoring): throws
// what readTokAsIs throws, and Error "model 元素缺少 name 属性" or "tok.xml中没有找到任何模型配置".
std::vector<std::string> namedModels(const std::filesystem::path& file);
// The key of the first entry of that name that has an api_key child; "" when there is none, when
// it is empty, or when the file does not parse (the file is left as it is).
std::string loadKey(const std::filesystem::path& file, std::string_view name, TokDefault createWith);

// Re-reads the file, calls `change` with its root and writes the result back. Nothing is written
// when `change` throws (the exception passes through).
void updateTok(const std::filesystem::path& file, TokDefault createWith,
               const std::function<void(platform::XmlElement root)>& change);

// The prompt memory: the stored prompt (nullopt when there is no `prompt` child or it is empty)
// and the history items in stored order, oldest first.
struct PromptMemory {
  std::optional<std::string> prompt;
  std::vector<std::string> history;
};
inline constexpr std::size_t kHistoryLimit = 10;
PromptMemory loadPromptMemory(const std::filesystem::path& file);
// Stores `prompt` trimmed of white space as the current prompt (also when empty); with
// `addToHistory`, a non-empty prompt that no item holds yet is appended as the newest item, each
// followed by a line break, the oldest item giving way when ten are stored. Returns the history
// as stored, oldest first.
std::vector<std::string> savePrompt(const std::filesystem::path& file, std::string_view prompt,
                                    bool addToHistory);

}  // namespace veltora::assist
