/*
 * Reads, creates and rewrites the XML file that lists the models, and keeps the last prompt and
 * its history in the same file. Access to that file goes through one lock for the process, with
 * readLocked and writeText doing the work beneath it. Changes pass through updateTok, which reads,
 * edits and writes under a single hold of the lock, so two changes made in this process cannot
 * undo each other. The endpoint addresses come from a settings file in the same folder.
 */
#include "workbench/assist/models/tok_file.h"

#include <mutex>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/settings.h"
#include "core/text/unicode.h"

namespace veltora::assist {

namespace fs = std::filesystem;
using platform::XmlDocument;
using platform::XmlElement;
using platform::XmlWhitespace;

namespace {

// Every read and write of a model list file in this process goes through this lock.
std::mutex& fileMutex() {
  // A local static is built on first use, and the language makes that safe when several threads
  // arrive at once.
  static std::mutex mutex;
  return mutex;
}

// `keyBeforeModel` changes only the order of the two children; the functions here look children up
// by name, so both orders read the same.
void addModel(XmlElement root, std::string_view name, const std::string& url, std::string_view model,
              std::string_view key, bool keyBeforeModel) {
  XmlElement entry = root.appendChild("model");
  entry.setAttribute("name", name);
  entry.appendChild("url").setText(url);
  if (keyBeforeModel) entry.appendChild("api_key").setText(key);
  entry.appendChild("model").setText(model);
  if (!keyBeforeModel) entry.appendChild("api_key").setText(key);
}

XmlDocument defaultDocument(TokDefault kind, const ModelEndpoints& endpoints) {
  XmlDocument document;
  switch (kind) {
    case TokDefault::Manager: {
      XmlElement root = document.createRoot("data");
      addModel(root, "DeepSeek", endpoints.deepseek, "deepseek-chat", kManagerPlaceholderKey, false);
      addModel(root, "Kimi", endpoints.kimi, "moonshot-v1-8k", kManagerPlaceholderKey, false);
      break;
    }
    case TokDefault::Batch: {
      XmlElement root = document.createRoot("data");
      addModel(root, "DeepSeek", endpoints.cloudDeepseek, "deepseek-v3", kBatchPlaceholderKey, false);
      addModel(root, "Kimi", endpoints.kimi, "moonshot-v1-8k", kBatchPlaceholderKey, false);
      break;
    }
    case TokDefault::Scoring: {
      XmlElement root = document.createRoot("models");
      addModel(root, "DeepSeek", endpoints.deepseek, "deepseek-chat", kManagerPlaceholderKey, true);
      break;
    }
  }
  return document;
}

void writeText(const fs::path& file, const std::string& text) {
  // The file holds the API keys as plain text, hence access for its owner only. The atomic write
  // keeps a failure from leaving half a list.
  platform::writeFileAtomically(file, text, platform::FileAccess::OwnerOnly);
}

// The lock is held by the caller. Without `createWith` a missing file is an error.
XmlDocument readLocked(const fs::path& file, std::optional<TokDefault> createWith) {
  // Read even when the file exists and the addresses are not needed: settings that cannot be read
  // thus stop every read of the list.
  const ModelEndpoints endpoints = modelSettingsFor(file);
  std::error_code error;
  if (!fs::exists(file, error)) {
    if (!createWith) throw TokError("找不到文件 " + platform::pathToUtf8(file), false);
    writeText(file, defaultTokText(*createWith, endpoints));
  }
  std::string bytes;
  try {
    bytes = platform::readSettingsFile(file, platform::kListFileLimit);
  } catch (const Error& failure) {
    // `false` means the bytes could not be read; the `true` below means they were read but do not
    // parse. The manager window picks its error text by this flag.
    throw TokError(platform::describeFailure(failure), false);
  }
  try {
    // Whitespace between elements is kept, so the layout of the file is not lost when updateTok
    // writes the document back.
    return XmlDocument::parse(bytes, platform::pathToUtf8(file), XmlWhitespace::Keep);
  } catch (const Error& failure) {
    throw TokError(platform::describeFailure(failure), true);
  }
}

// nullopt stands for a child that is absent, which callers can thus tell from one that is there
// without text.
std::optional<std::string> childText(const XmlElement& element, std::string_view name) {
  XmlElement child = element.child(name);
  if (!child) return std::nullopt;
  return child.text();
}

}  // namespace

ModelEndpoints loadModelEndpoints(const fs::path& settingsFile) {
  ModelEndpoints endpoints;
  const platform::SettingsFile settings = platform::SettingsFile::load(settingsFile);
  // A key the settings lack keeps the default from ModelEndpoints.
  endpoints.deepseek = settings.get("deepseek_url", endpoints.deepseek);
  endpoints.kimi = settings.get("kimi_url", endpoints.kimi);
  endpoints.cloudDeepseek = settings.get("cloud_deepseek_url", endpoints.cloudDeepseek);
  return endpoints;
}

ModelEndpoints modelSettingsFor(const fs::path& tokFile) {
  const fs::path settings = tokFile.parent_path() / kModelSettingsFile;
  try {
    return loadModelEndpoints(settings);
  } catch (const std::exception& failure) {
    throw TokError("模型服务设置无法读取，修好之前不发出模型请求：" + platform::describeFailure(failure), false);
  }
}

std::string defaultTokText(TokDefault kind, const ModelEndpoints& endpoints) {
  return defaultDocument(kind, endpoints).compactText();
}

// Does not look whether the file exists and replaces what is there, so the caller has to check
// first.
void writeDefaultTok(const fs::path& file, TokDefault kind) {
  std::lock_guard lock(fileMutex());
  writeText(file, defaultTokText(kind, modelSettingsFor(file)));
}

std::vector<ModelEntry> modelEntries(const XmlDocument& document) {
  std::vector<ModelEntry> entries;
  for (const XmlElement& element : document.root().children("model")) {
    ModelEntry entry;
    // An entry without a name is kept, with "" as its name; namedModels() throws on it instead.
    entry.name = element.attribute("name").value_or("");
    entry.url = childText(element, "url");
    entry.model = childText(element, "model");
    entry.apiKey = childText(element, "api_key");
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<ModelEntry> findModel(const XmlDocument& document, std::string_view name) {
  for (ModelEntry& entry : modelEntries(document)) {
    // Of several entries with the same name, the first in file order wins.
    if (entry.name == name) return std::move(entry);
  }
  return std::nullopt;
}

XmlDocument readTok(const fs::path& file, TokDefault createWith) {
  std::lock_guard lock(fileMutex());
  return readLocked(file, createWith);
}

XmlDocument readTokAsIs(const fs::path& file) {
  std::lock_guard lock(fileMutex());
  return readLocked(file, std::nullopt);
}

std::vector<std::string> modelNames(const fs::path& file, TokDefault createWith) {
  std::vector<std::string> names;
  for (const ModelEntry& entry : modelEntries(readTok(file, createWith))) names.push_back(entry.name);
  return names;
}

std::vector<std::string> namedModels(const fs::path& file) {
  std::vector<std::string> names;
  // The document outlives the loop: a range over a temporary's children would read freed nodes.
  const XmlDocument document = readTokAsIs(file);
  for (const XmlElement& model : document.root().children("model")) {
    const std::optional<std::string> name = model.attribute("name");
    if (!name) throw Error("model 元素缺少 name 属性");
    names.push_back(*name);
  }
  if (names.empty()) throw Error("tok.xml中没有找到任何模型配置");
  return names;
}

std::string loadKey(const fs::path& file, std::string_view name, TokDefault createWith) {
  XmlDocument document;
  try {
    document = readTok(file, createWith);
  } catch (const Error&) {
    return {};
  }
  for (const XmlElement& element : document.root().children("model")) {
    if (element.attribute("name").value_or("") != name) continue;
    // An entry without api_key does not end the search: a later one of the same name can still
    // supply the key, whereas findModel() stops at the first match.
    if (XmlElement key = element.child("api_key")) return key.text();
  }
  return {};
}

void updateTok(const fs::path& file, TokDefault createWith,
               const std::function<void(XmlElement root)>& change) {
  std::lock_guard lock(fileMutex());
  XmlDocument document = readLocked(file, createWith);
  // Runs with the lock held, and std::mutex is not recursive, so `change` must not call a function
  // here that takes it. If it throws, the edited document is not written.
  change(document.root());
  writeText(file, document.compactText());
}

PromptMemory loadPromptMemory(const fs::path& file) {
  const XmlDocument document = readTok(file, TokDefault::Batch);
  PromptMemory memory;
  // An empty <prompt> counts as none, and the default of PromptMemory stays.
  if (XmlElement prompt = document.root().child("prompt"); prompt && !prompt.text().empty()) {
    memory.prompt = prompt.text();
  }
  if (XmlElement history = document.root().child("history")) {
    for (const XmlElement& item : history.children("item")) memory.history.push_back(item.text());
  }
  return memory;
}

std::vector<std::string> savePrompt(const fs::path& file, std::string_view prompt, bool addToHistory) {
  const std::string trimmed(text::strip(prompt));
  std::vector<std::string> stored;
  updateTok(file, TokDefault::Batch, [&](XmlElement root) {
    XmlElement promptElement = root.child("prompt");
    if (!promptElement) promptElement = root.appendChild("prompt");
    promptElement.setText(trimmed);
    XmlElement history = root.child("history");
    if (!history) history = root.appendChild("history");
    std::vector<XmlElement> items = history.children("item");
    bool known = false;
    for (const XmlElement& item : items) known = known || item.text() == trimmed;
    // An empty prompt is stored above but does not enter the history, and a known one is neither
    // added again nor moved. At the limit the first item, the oldest, makes room for the new one
    // at the end.
    if (addToHistory && !trimmed.empty() && !known) {
      if (items.size() >= kHistoryLimit) history.removeChild(items.front());
      XmlElement item = history.appendChild("item");
      item.setText(trimmed);
      item.setTail("\n");
    }
    // Read afresh, because `items` was taken before the change: it lacks the new item and may
    // still hold the removed one.
    for (const XmlElement& item : history.children("item")) stored.push_back(item.text());
  });
  return stored;
}

}  // namespace veltora::assist
