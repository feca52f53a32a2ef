// The engines of the two code assistants (charts and analyses written by a chat-completion model):
// the model list they offer, the description of the table and the prompt, the request, the code
// taken out of the answer with its checks, and the decoding of Unicode escapes in that code.
//
// Engine only (no Tk); nothing here runs the code. Functions are pure unless they name a file or a
// client; the request runs on the caller's thread, which must not be a window's (chat_request.h).
// Thread-safe (no shared state).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/http.h"
#include "core/table/table.h"

namespace veltora::assist::code {

// Which assistant: the chart assistant and the analysis assistant differ in texts and checks.
enum class CodeKind { Chart, Analysis };

// One model of tok.xml as the assistants keep it (texts as the XML reader gives them, untrimmed;
// nullopt for a child without text).
struct ModelInfo {
  std::string name;
  std::optional<std::string> url, model, apiKey;
};

// The models in the order each name first occurs; a later element of the same name replaces the
// record in place.
class ModelList {
 public:
  const std::vector<std::string>& names() const { return names_; }
  const ModelInfo* find(std::string_view name) const;
  bool empty() const { return names_.empty(); }
  void store(ModelInfo info);

 private:
  std::vector<std::string> names_;
  std::map<std::string, ModelInfo, std::less<>> entries_;
};

// The outcome of reading the list for a code assistant: `models` is nullopt when the file could
// not be parsed; `error` holds the cause of any failure ("错误信息：" is the caller's), in which
// case `offered` is empty. `selected` is the name selected in the list.
struct CodeModelLoad {
  std::optional<ModelList> models;
  std::vector<std::string> offered;
  std::optional<std::string> selected;
  std::optional<std::string> error;
};
// Reads `tokFile` (never creates or writes it; a models.cfg beside it that cannot be read fails the
// reading, tok_file.h). A `model` child without a url, model or api_key
// child fails the reading, keeping the entries before it but offering none. The chart assistant
// selects the first name always (an empty list fails); the analysis assistant only when there is one.
CodeModelLoad loadCodeModels(const std::filesystem::path& tokFile, CodeKind kind);

// The SQL assistant's reading: every `model` child needs url, model and api_key elements (their
// text may be empty); throws veltora::Error for an unreadable file or a faulty element.
ModelList parseTokXml(const std::filesystem::path& tokFile);

// The table library's type names: "int64", "float64", "bool", "datetime64[ns]", "object".
std::string dtypeName(const table::Table& table, size_t column);
// The data description: data file, column names, type listing and the first three rows.
std::string columnsInfo(const table::Table& table, const std::string& dataFile);
// The whole prompt of one request (`resultFile` is the analysis assistant's only).
std::string codePrompt(CodeKind kind, const std::string& columnsInfo, const std::string& dataFile,
                       const std::string& resultFile, const std::string& request);
// The request: Authorization then Content-Type "application/json"; body model, messages (one
// user message), temperature 0.3, max_tokens 8000; 60 s to connect and to answer.
platform::HttpRequest codeRequest(const ModelInfo& model, const std::string& prompt);

// How one request ended.
struct CodeReply {
  enum class Outcome { Answer, RequestFailure, Refused, ProcessingFailure };
  Outcome outcome = Outcome::Answer;
  std::string text;  // the answer's content, or the failure's description
};
// Sends the request, writing the console lines "\n正在获取解决方案...", "\n正在发送请求到大模型..."
// and, once a JSON answer is parsed, "收到响应 (耗时: X.XX秒)". A transport failure is a request
// failure (the network's description); a status of 400 or above is the service's refusal
// (failedCallText: the status and the start of the body); a body that is not JSON, no non-empty "choices" ("无效的模型
// 响应结构") or no message content is a processing failure. `cancel`, set from another thread,
// aborts the transfer (a request failure).
CodeReply requestCode(platform::HttpClient& client, const ModelInfo& model, const std::string& prompt,
                      std::ostream& console, const platform::HttpCancel* cancel = nullptr);

// The first fenced block (three backticks, an optional "python", a line break, up to the next
// three backticks), trimmed of white space; nullopt when there is none.
std::optional<std::string> extractCode(std::string_view answer);

// What the answer handling makes of an answer that held code.
struct HandledCode {
  std::string code;                    // the new generated code (always replaces the old one)
  bool headerAdded = false;            // chart: the data-reading header was put in front
  std::optional<std::string> missing;  // analysis: the first required part the code lacks
};
// The chart assistant decodes the escapes and adds the reading header when the code does not hold
// "pd.read_csv(r'<data file>')"; the analysis assistant keeps the code as it is and checks the
// reading text, then "result_df.to_csv".
HandledCode handleCode(CodeKind kind, const std::string& code, const std::string& dataFile);

// The decoding of escapes in model-written code. Only \uXXXX, \UXXXXXXXX and \N{name} become
// characters; every other backslash sequence (\n, \t, \\, quotes, octal, \x) stays as written, a
// doubled backslash counting as one pair. Fails (nullopt) on a malformed \u, \U or \N escape or a
// value that is no character.
std::optional<std::string> decodeUnicodeEscapes(std::string_view text);
// The answer handling's decoding: as is; else with every \U escape of 1-8 digits padded with zeros
// to eight; else the text unchanged.
std::string safeUnicodeDecode(std::string_view text);
// The decoding before a chart run: \u escapes padded to four digits and \U escapes to eight, then
// decoded; the padded text when that fails.
std::string fixUnicodeInCode(std::string_view code);

}  // namespace veltora::assist::code
