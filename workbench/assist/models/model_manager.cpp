/*
 * Keeps a list of model entries in step with an XML file and makes a single test call to one of
 * them. Each change is checked against the rows in memory, written to the file, and only then
 * applied to the rows, so a failed write leaves the list as it was. The rows carry a mask in place
 * of the key; the key itself is read back from the file when needed. A test call has two halves:
 * planTestCall does the checks and the file reading, and sendTestCall needs only the finished plan
 * and a client.
 */
#include "workbench/assist/models/model_manager.h"

#include <nlohmann/json.hpp>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/xml.h"
#include "core/text/excerpt.h"
#include "core/text/unicode.h"
#include "workbench/assist/models/chat_request.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist {

namespace fs = std::filesystem;
using platform::XmlDocument;
using platform::XmlElement;

namespace {

// Runs before the checks, so a field of blanks counts as empty and names are compared without
// surrounding white space.
ModelForm trimmed(const ModelForm& form) {
  return {std::string(text::strip(form.name)), std::string(text::strip(form.url)),
          std::string(text::strip(form.model)), std::string(text::strip(form.apiKey))};
}

bool anyEmpty(const ModelForm& form) {
  return form.name.empty() || form.url.empty() || form.model.empty() || form.apiKey.empty();
}

// Takes the first match in document order and treats a missing name attribute as an empty name.
// With no match it returns an empty element, which callers must test before use.
XmlElement firstNamed(const XmlElement& root, std::string_view name) {
  for (const XmlElement& element : root.children("model")) {
    if (element.attribute("name").value_or("") == name) return element;
  }
  return {};
}

// The element is passed by value but acts as a handle, so the edit lands in the document. A
// missing child is appended first, which lets modify complete an entry that lacks, say, its url.
void setChild(XmlElement entry, std::string_view name, std::string_view value) {
  XmlElement child = entry.child(name);
  if (!child) child = entry.appendChild(name);
  child.setText(value);
}

std::string saveFailure(const std::exception& error) {
  return std::string("保存模型列表失败：") + platform::describeFailure(error);
}

}  // namespace

// The mask has eight stars whatever the key's length, so a key of 3 characters and one of 60 look
// alike. An empty key stays empty, which shows that none is stored.
std::string keyMask(std::string_view key) { return key.empty() ? std::string() : std::string(8, '*'); }

// Nothing is caught here, so an exception raised while reading the file reaches whoever constructs
// the object.
ModelManagerModel::ModelManagerModel(fs::path file) : file_(std::move(file)) {
  const XmlDocument document = readTok(file_, TokDefault::Manager);
  for (const ModelEntry& entry : modelEntries(document)) {
    rows_.push_back({entry.name, entry.url.value_or(""), entry.model.value_or(""),
                     keyMask(entry.apiKey.value_or(""))});
  }
}

ManagerOutcome ModelManagerModel::add(const ModelForm& typed) {
  const ModelForm form = trimmed(typed);
  if (anyEmpty(form)) return ManagerOutcome::error("所有带*字段必须填写！");
  for (const ManagerRow& row : rows_) {
    // Compares with the rows in memory, exactly and with regard to case; the file is not read
    // again for this check.
    if (row.name == form.name) return ManagerOutcome::error("模型名称 '" + form.name + "' 已存在！");
  }
  try {
    updateTok(file_, TokDefault::Manager, [&](XmlElement root) {
      XmlElement entry = root.appendChild("model");
      entry.setAttribute("name", form.name);
      entry.appendChild("url").setText(form.url);
      entry.appendChild("model").setText(form.model);
      entry.appendChild("api_key").setText(form.apiKey);
    });
  } catch (const std::exception& error) {
    return ManagerOutcome::error(saveFailure(error));
  }
  // Comes after the write, because the catch above returns early and must leave the rows
  // untouched.
  rows_.push_back({form.name, form.url, form.model, keyMask(form.apiKey)});
  return ManagerOutcome::success("模型 '" + form.name + "' 添加成功！");
}

ManagerOutcome ModelManagerModel::modify(std::optional<std::size_t> selected, const ModelForm& typed) {
  if (!selected || *selected >= rows_.size()) return ManagerOutcome::error("请先选择要修改的模型！");
  // The file still lists the entry under this name, so the lookup below needs it even when the
  // form brings a new one.
  const std::string oldName = rows_[*selected].name;
  const ModelForm form = trimmed(typed);
  if (anyEmpty(form)) return ManagerOutcome::error("所有带*字段必须填写！");
  // An unchanged name skips the duplicate check, since it would collide with the entry's own row.
  if (form.name != oldName) {
    for (const ManagerRow& row : rows_) {
      if (row.name == form.name) return ManagerOutcome::error("模型名称 '" + form.name + "' 已存在！");
    }
  }
  try {
    updateTok(file_, TokDefault::Manager, [&](XmlElement root) {
      XmlElement entry = firstNamed(root, oldName);
      if (!entry) return;
      entry.setAttribute("name", form.name);
      setChild(entry, "url", form.url);
      setChild(entry, "model", form.model);
      setChild(entry, "api_key", form.apiKey);
    });
  } catch (const std::exception& error) {
    return ManagerOutcome::error(saveFailure(error));
  }
  rows_[*selected] = {form.name, form.url, form.model, keyMask(form.apiKey)};
  return ManagerOutcome::success("模型 '" + form.name + "' 修改成功！");
}

ManagerOutcome ModelManagerModel::checkDelete(std::optional<std::size_t> selected) const {
  if (!selected || *selected >= rows_.size()) return ManagerOutcome::error("请先选择要删除的模型！");
  // Kind None marks this as a question and not a result; nothing is changed until remove is called
  // with the row.
  return {ManagerOutcome::Kind::None, "确定要删除模型 '" + rows_[*selected].name + "' 吗？"};
}

ManagerOutcome ModelManagerModel::remove(std::size_t selected) {
  if (selected >= rows_.size()) return ManagerOutcome::error("请先选择要删除的模型！");
  // Copied, not referenced, because the success message uses the name after its row has been
  // erased.
  const std::string name = rows_[selected].name;
  try {
    updateTok(file_, TokDefault::Manager, [&](XmlElement root) {
      if (XmlElement entry = firstNamed(root, name)) root.removeChild(entry);
    });
  } catch (const std::exception& error) {
    return ManagerOutcome::error(saveFailure(error));
  }
  // Later rows move up by one: after removing row 1, the former row 2 is row 1, so an index kept
  // from before must be adjusted.
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(selected));
  return ManagerOutcome::success("模型 '" + name + "' 已删除！");
}

// Reads the file on each call, as the rows hold only masks. An empty result can mean a row out of
// range, a missing entry, an entry without a key or a file that could not be read.
std::string ModelManagerModel::storedKey(std::size_t row) const {
  if (row >= rows_.size()) return {};
  try {
    const XmlDocument document = readTok(file_, TokDefault::Manager);
    if (auto entry = findModel(document, rows_[row].name)) return entry->apiKey.value_or("");
  } catch (const Error&) {
  }
  return {};
}

// The plan holds a request only if every check passed; otherwise `checked.error` says which one
// failed. The file is read here, so sending the plan later uses the entry as it was at this
// moment.
TestCallPlan planTestCall(const fs::path& file, const std::optional<std::string>& selectedName, std::string_view prompt,
                          std::chrono::milliseconds timeout) {
  TestCallPlan plan;
  TestCallResult& result = plan.checked;
  if (!selectedName) {
    result.error = "请先选择一个model！";
    return plan;
  }
  const std::string question(text::strip(prompt));
  if (question.empty()) {
    result.error = "提示词不能为空！";
    return plan;
  }
  std::optional<ModelEntry> entry;
  try {
    entry = findModel(readTok(file, TokDefault::Manager), *selectedName);
  } catch (const Error& error) {
    result.error = "无法读取文件 " + platform::pathToUtf8(file) + "：" + platform::describeFailure(error);
    return plan;
  }
  // The URL and the key must be present because both are dereferenced below; a missing model id is
  // let through as empty text.
  if (!entry || entry->url.value_or("").empty() || entry->apiKey.value_or("").empty()) {
    result.error = "URL 或 API Key 无效！";
    return plan;
  }
  result.modelId = entry->model.value_or("");
  plan.request = buildChatRequest(*entry->url, *entry->apiKey, result.modelId, {{"user", question}},
                                  testCallOptions(), kJsonUtf8);
  // Caps the connect time at the whole call's limit and never raises it: with a timeout of 5 s, a
  // longer connect limit becomes 5 s.
  plan.request->connectTimeout = std::min(timeout, plan.request->connectTimeout);
  plan.request->totalTimeout = timeout;
  return plan;
}

TestCallResult sendTestCall(platform::HttpClient& client, const TestCallPlan& plan, const platform::HttpCancel* cancel) {
  // Starting from the plan's result carries over the model id and, when there is no request,
  // returns the planning error unchanged.
  TestCallResult result = plan.checked;
  if (!plan.request) return result;
  const platform::HttpResponse response = sendModelRequest(client, *plan.request, cancel);
  if (!response.answered()) {
    result.error = "请求失败：" + response.description;
    return result;
  }
  if (response.errorStatus()) {
    result.error = "请求失败：" + refusalText(response) + " (" + text::boundedExcerpt(plan.request->url) + ")";
    return result;
  }
  nlohmann::json answer;
  try {
    // The callback writes to `result` by reference, which is sound because parseAnswerJson calls
    // it before returning and does not keep it.
    answer = parseAnswerJson(response.body, "模型服务的回答", [&](const std::string& line) { result.note = line; });
  } catch (const io::JsonError& error) {
    result.error = std::string("处理返回结果时出错：") + platform::describeFailure(error);
    return result;
  }
  auto choices = answer.is_object() ? answer.find("choices") : answer.end();
  // Missing or empty choices get their own message here; other gaps, such as a choice without a
  // message, surface as exceptions from answerContent below.
  if (!answer.is_object() || choices == answer.end() || !choices->is_array() || choices->empty()) {
    result.error = "未获取到有效的响应内容！";
    return result;
  }
  try {
    result.answer = std::string(text::strip(answerContent(answer)));
  } catch (const std::exception& error) {
    result.error = std::string("处理返回结果时出错：") + platform::describeFailure(error);
    return result;
  }
  result.ok = true;
  return result;
}

TestCallResult testModel(platform::HttpClient& client, const fs::path& file,
                         const std::optional<std::string>& selectedName, std::string_view prompt,
                         std::chrono::milliseconds timeout) {
  // Without a cancel flag the caller cannot stop the call and waits until it ends or times out. A
  // failed plan needs no test here, since sendTestCall hands its error back.
  return sendTestCall(client, planTestCall(file, selectedName, prompt, timeout), nullptr);
}

}  // namespace veltora::assist
