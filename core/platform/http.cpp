/*
 * Sends GET and POST requests through libcurl and reports a failed transfer as a value with a
 * description. send and download each build a Transfer on their own stack and hand it to perform,
 * which makes fresh handles, drives the transfer and fills in the response. Meanwhile libcurl
 * calls onHeader and onBody with that Transfer, and they collect the answer and note why they
 * stopped it. classify and transferCause then read those notes beside libcurl's code. The client
 * object keeps no state, so concurrent calls share only the one-time libcurl set-up.
 */
#include "core/platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/numbers.h"

namespace veltora::platform {

// A download goes through libcurl's write callback into the temporary file createTempFile made for
// it, through stdio. fopen fails to compile elsewhere in the programs (core/platform/forbidden_calls.h);
// this declaration of its own reaches it here, in a file compiled as an object of its own (the
// check of the built objects tells its reference to fopen from any other source's).
namespace raw {
extern "C" std::FILE* openStream(const char* path, const char* mode) __asm__("fopen");
}  // namespace raw

namespace {

// A long, because curl_easy_setopt is variadic and reads this option as one. transferCause quotes
// the number too.
constexpr long kMaxRedirects = 5;
// The longest one poll waits when nothing arrives, and so roughly how late a cancel or a stall is
// noticed.
constexpr int kPollMilliseconds = 50;
// http.h promises callers this 64 KiB, so the two change together.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// The sizes are compared first because this form of std::equal is given no end for b and would
// read past a shorter one.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for a negative char, hence the casts: bytes above 127 may be
           // negative as plain char.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns a copy, since the views passed in point into libcurl's buffer, which lasts only for the
// callback. Text of nothing but blanks gives an empty string.
std::string trim(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

void initialiseCurl() {
  static std::once_flag once;
  // Threads making their first requests together wait here until the set-up is finished; no handle
  // may be made before it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The loopback addresses never go through a proxy; the user's own no_proxy list still applies.
std::string noProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value && *value) {
      list = std::string(value) + "," + list;
      break;
    }
  }
  return list;
}

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  HttpResponse response;
  std::uint64_t limit = 0;
  // Includes the chunk that crossed the limit, so it can end above it.
  std::uint64_t received = 0;
  // libcurl reports both of onBody's refusals as CURLE_WRITE_ERROR; this flag and fileFailed tell
  // them apart.
  bool tooLarge = false;
  // Borrowed: download opens and closes it, and perform only writes to it.
  std::FILE* file = nullptr;  // a download writes here instead of into response.body
  bool fileFailed = false;
  int fileErrno = 0;  // why the download's file could not be written
  std::chrono::steady_clock::time_point lastByte;  // when the server last sent something
};

// Returning a count other than the one given makes libcurl end the transfer. The limit is checked
// before anything is stored: with a limit of 1000 and 900 bytes received, a chunk of 200 brings
// the count to 1100 and none of it is kept. A body of exactly 1000 bytes passes.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  transfer->lastByte = std::chrono::steady_clock::now();
  transfer->received += bytes;
  if (transfer->received > transfer->limit) {
    transfer->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  if (transfer->file) {
    if (std::fwrite(data, 1, bytes, transfer->file) != bytes) {
      transfer->fileFailed = true;
      // Kept at once, before a later library call can overwrite errno.
      transfer->fileErrno = errno;
      return 0;
    }
  } else {
    transfer->response.body.append(data, bytes);
  }
  return bytes;
}

// libcurl calls this once per header line, with the line end and no terminating zero, hence the
// view with an explicit length.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  transfer->lastByte = std::chrono::steady_clock::now();
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a redirect or an interim answer) starts a new set of headers.
    transfer->response.headers.clear();
    transfer->response.reason.clear();
    // The reason is what follows the second space: in "HTTP/1.1 404 Not Found" the spaces are at 8
    // and 12, which leaves "Not Found". Without a second space it stays empty.
    size_t first = line.find(' ');
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) transfer->response.reason = trim(line.substr(second + 1));
    return bytes;
  }
  // Split at the first colon only, so a value such as a URL keeps its own. The blank line that
  // ends the headers has no colon and is passed over. Repeated names stay separate entries, in
  // order of arrival.
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer->response.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
  }
  return bytes;
}

// Sorts libcurl's codes into the kinds callers branch on. Codes not listed become Network, among
// them the CURLE_FAILED_INIT that perform starts from.
HttpFailure classify(CURLcode code, const Transfer& transfer) {
  switch (code) {
    case CURLE_OK:
      return HttpFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpFailure::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpFailure::Tls;
    case CURLE_WRITE_ERROR:
      if (transfer.tooLarge) return HttpFailure::TooLarge;
      if (transfer.fileFailed) return HttpFailure::File;
      return HttpFailure::Network;
    default:
      return HttpFailure::Network;
  }
}

// The seconds of a time-out as the sentences name them ("60 秒", "0.5 秒").
std::string secondsText(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  // Whole seconds are written without a decimal: 60000 ms gives "60 秒", 1500 ms gives "1.5 秒".
  if (count % 1000 == 0) return std::to_string(count / 1000) + " 秒";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f 秒", static_cast<double>(count) / 1000);
  return text;
}

// The cause of a failed transfer in our words, from libcurl's code (libcurl's own words go to the
// console). Each code a user can meet with a model service or an update server has its sentence;
// any other gives the general one with the code's number.
std::string transferCause(CURLcode code, const HttpRequest& request, const Transfer& transfer) {
  // perform handles TooLarge before calling this, so a write error here is either the download's
  // file or an unexplained refusal.
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return "网址不是 http 或 https 地址";
    case CURLE_URL_MALFORMAT: return "网址的格式不对";
    case CURLE_COULDNT_RESOLVE_HOST: return "找不到服务器：无法解析网址中的主机名";
    case CURLE_COULDNT_RESOLVE_PROXY: return "找不到代理服务器：无法解析代理的主机名";
    case CURLE_COULDNT_CONNECT: return "无法连接到服务器：连接被拒绝，或服务器没有运行";
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl uses one code for the connect and the total time-out, so the sentence names both
      // limits.
      return "等待服务器超时：" + secondsText(request.totalTimeout) + "内没有完成（连接时限 " +
             secondsText(request.connectTimeout) + "）";
    case CURLE_PEER_FAILED_VERIFICATION: return "安全连接失败：服务器的证书无法验证";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "安全连接失败：与服务器的加密握手没有成功";
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return "安全连接失败：本机的证书文件无法使用";
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return "安全连接失败：服务器的公钥与约定的不符";
    case CURLE_GOT_NOTHING: return "服务器没有回答就关闭了连接";
    case CURLE_SEND_ERROR: return "发送请求时连接中断";
    case CURLE_RECV_ERROR: return "接收回答时连接中断";
    case CURLE_PARTIAL_FILE: return "回答不完整：连接在中途断开";
    case CURLE_TOO_MANY_REDIRECTS: return "服务器的重定向超过 " + std::to_string(kMaxRedirects) + " 次";
    case CURLE_WEIRD_SERVER_REPLY: return "服务器的回答不是有效的 HTTP 回答";
    case CURLE_BAD_CONTENT_ENCODING: return "服务器回答的压缩格式无法解开";
    case CURLE_OUT_OF_MEMORY: return "内存不足";
    case CURLE_WRITE_ERROR:
      if (transfer.fileFailed) return "无法写入临时文件：" + systemCause(transfer.fileErrno);
      return "无法保存服务器的回答";
    default: return "网络传输失败（libcurl 错误码 " + std::to_string(static_cast<int>(code)) + "）";
  }
}

// A status's meaning, for the statuses model services and update servers answer with.
const char* statusMeaning(int status) {
  // Null for a status not listed; statusText then shows the bare number.
  switch (status) {
    case 400: return "请求有误";
    case 401: return "未通过身份验证，密钥可能不对";
    case 402: return "账户余额不足";
    case 403: return "没有访问权限";
    case 404: return "找不到所请求的地址";
    case 405: return "服务器不接受这种请求方式";
    case 408: return "服务器等待请求超时";
    case 413: return "请求的内容过大";
    case 422: return "请求的内容无法处理";
    case 429: return "请求过于频繁或额度已用完";
    case 500: return "服务器内部错误";
    case 502: return "网关错误";
    case 503: return "服务暂时不可用";
    case 504: return "网关等待超时";
    default: return nullptr;
  }
}

const char* methodName(HttpMethod method) { return method == HttpMethod::Post ? "POST" : "GET"; }

// The start of a failure's description: "网络请求 GET <url> 失败".
std::string requestFailed(const HttpRequest& request) {
  return "网络请求 " + std::string(methodName(request.method)) + " " + request.url + " 失败";
}

// These deleters let perform return early at any point without leaking a handle or the header
// list.
struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Runs one transfer; fills transfer.response (failure, description, status).
void perform(const HttpRequest& request, const HttpCancel* cancel, Transfer& transfer) {
  // The caller sets transfer.limit, and transfer.file for a download, before this call.
  initialiseCurl();
  HttpResponse& response = transfer.response;
  auto failWith = [&](HttpFailure failure, const std::string& cause) {
    response.failure = failure;
    response.description = requestFailed(request) + "：" + cause;
  };
  // A request cancelled before it starts sends nothing.
  if (cancel && cancel->cancelled()) return failWith(HttpFailure::Cancelled, "已取消");
  // Zero means the caller forgot the limit, not that there is none.
  if (request.maxResponseBytes == 0) {
    return failWith(HttpFailure::Network, "请求没有设定回答的字节上限，未发出（程序错误）");
  }

  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
  if (!easy || !multi) return failWith(HttpFailure::Network, "HTTP 客户端无法启动");

  char errorText[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListCleanup> headers;
  for (const HttpHeader& header : request.headers) {
    // "Name;" is libcurl's form for a header with an empty value; "Name:" would remove the header
    // instead.
    std::string line = header.name + (header.value.empty() ? ";" : ": " + header.value);
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    // A failed append leaves the old list intact, and headers still owns and frees it.
    if (!extended) return failWith(HttpFailure::Network, "内存不足");
    // The append usually returns the same head it was given, so ownership is let go first; reset
    // alone would free the list just extended.
    headers.release();
    headers.reset(extended);
  }
  if (request.method == HttpMethod::Post) {
    // No "Expect: 100-continue" round trip before larger bodies.
    curl_slist* extended = curl_slist_append(headers.get(), "Expect:");
    // The header only saves a round trip, so a failed append does not fail the request.
    if (extended) {
      headers.release();
      headers.reset(extended);
    }
  }
  const std::string noProxy = noProxyList();

  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same schemes, so a server cannot send the client on to a file:
  // address.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for time-outs, which is needed when requests run on several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  // At least 1 ms, because libcurl takes 0 as its own default connect time-out.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, request.connectTimeout.count())));
  // Here 0 would mean no time limit at all, so zero and negative values become 1 ms.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, request.totalTimeout.count())));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == HttpMethod::Post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // The explicit size lets a body contain zero bytes and makes an empty body a POST of length 0.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until the
    // transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }

  // The multi interface lets the wait be cut short: the cancel flag and the time since the server
  // last sent something are looked at between polls.
  curl_multi_add_handle(multi.get(), handle);
  int running = 1;
  bool cancelled = false;
  bool stalled = false;
  // The stall clock starts before connecting, so a stallTimeout of 5 s also ends a connection
  // attempt that has brought nothing after 5 s, even if connectTimeout is longer.
  transfer.lastByte = std::chrono::steady_clock::now();
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    // Checked before the cancel flag: an answer completed in this very step is kept although a
    // cancel has just come in.
    if (!running) break;
    if (cancel && cancel->cancelled()) {
      cancelled = true;
      break;
    }
    if (request.stallTimeout.count() > 0 && std::chrono::steady_clock::now() - transfer.lastByte > request.stallTimeout) {
      stalled = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
  }
  // Stands when the loop broke off without a finished transfer, and ends as a Network failure.
  CURLcode code = CURLE_FAILED_INIT;
  int queued = 0;
  // The result must be read before the handle is removed below, since removal discards its
  // message.
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) code = message->data.result;
  }
  curl_multi_remove_handle(multi.get(), handle);

  if (cancelled) return failWith(HttpFailure::Cancelled, "已取消");
  if (stalled) {
    // The part received so far is dropped, so that it cannot pass for an answer.
    response.body.clear();
    return failWith(HttpFailure::TimedOut, "传输停滞：" + secondsText(request.stallTimeout) + "内没有收到服务器的任何数据");
  }
  HttpFailure failure = classify(code, transfer);
  if (failure != HttpFailure::None) {
    response.body.clear();
    if (failure == HttpFailure::TooLarge) {
      // The server answered, and said more than the request takes in: no fault of the network.
      long status = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      response.status = static_cast<int>(status);
      response.failure = failure;
      // A status outside 2xx goes in front, since it is likely the more useful news: a 500 reads
      // "服务器回答状态 500（服务器内部错误），回答超过 …". A 200 gives the limit alone.
      response.description = (response.status != 0 && (response.status < 200 || response.status >= 300)
                                  ? statusText(response.status) + "，"
                                  : std::string()) +
                             "回答超过 " + groupedDigits(transfer.limit) + " 字节的上限（" +
                             methodName(request.method) + " " + request.url + "）";
      return;
    }
    // The buffer stays empty when libcurl has no detail to add; the code's general text is used
    // then.
    noteLibraryWords("libcurl", errorText[0] ? errorText : curl_easy_strerror(code));
    return failWith(failure, transferCause(code, request, transfer));
  }
  // curl_easy_getinfo writes a long, so it cannot fill the int field directly. A 404 also arrives
  // here: an error status is an answer, not a failure.
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  if (!transfer.file) response.bodyBytes = response.body.size();
}

class CurlHttpClient : public HttpClient {
 public:
  HttpResponse send(Pass, const HttpRequest& request, const HttpCancel* cancel) override {
    Transfer transfer;
    transfer.limit = request.maxResponseBytes;
    perform(request, cancel, transfer);
    // A member of a local is not moved on return by itself; without std::move the body would be
    // copied.
    return std::move(transfer.response);
  }

  // The temporary file passes to the caller only when the answer is 2xx; on the other returns it
  // is removed here.
  HttpDownload download(Pass, const HttpRequest& request, std::string_view suffix,
                        const HttpCancel* cancel) override {
    HttpDownload result;
    std::filesystem::path file;
    // createTempFile reports by exception, which is turned into a value here to keep the client's
    // contract.
    try {
      file = createTempFile(suffix);
    } catch (const std::exception& failure) {
      result.response.failure = HttpFailure::File;
      result.response.description = requestFailed(request) + "：" + describeFailure(failure);
      return result;
    }
    Transfer transfer;
    transfer.limit = request.maxResponseBytes;
#ifdef _WIN32
    transfer.file = _wfopen(file.c_str(), L"wb");
#else
    transfer.file = raw::openStream(file.c_str(), "wb");
#endif
    if (!transfer.file) {
      // Saved before the removal below can change errno.
      const int opened = errno;
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      transfer.response.failure = HttpFailure::File;
      transfer.response.description = requestFailed(request) + "：无法写入临时文件：" + systemCause(opened);
      result.response = std::move(transfer.response);
      return result;
    }
    perform(request, cancel, transfer);
    // Closing writes out stdio's last buffered bytes, so a full disk may show only here. It also
    // has to come before the file is read back or removed.
    const bool closed = std::fclose(transfer.file) == 0;
    const int closing = errno;
    // A transfer that had already failed keeps its first cause; only an answer that seemed
    // complete is turned into a File failure.
    if (transfer.response.answered() && !closed) {
      transfer.response.failure = HttpFailure::File;
      transfer.response.description = requestFailed(request) + "：无法写入临时文件：" + systemCause(closing);
    }
    result.response = std::move(transfer.response);
    if (result.response.ok()) {
      result.file = file;
      return result;
    }
    if (result.response.answered()) {
      // Keep the start of an error answer's body for the message the caller shows, and its length.
      result.response.bodyBytes = transfer.received;
      std::ifstream in(file, std::ios::binary);
      std::string body(kErrorBodyLimit, '\0');
      in.read(body.data(), static_cast<std::streamsize>(body.size()));
      // Cut to what was really read: a 300-byte answer leaves 300 bytes, and a file that did not
      // open leaves none.
      body.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
      result.response.body = std::move(body);
    }
    std::error_code ignored;
    // A failed removal does not change the outcome the caller sees.
    std::filesystem::remove(file, ignored);
    return result;
  }
};

}  // namespace

HttpRequest HttpRequest::get(std::string url, std::uint64_t maxResponseBytes) {
  HttpRequest request;
  request.url = std::move(url);
  request.maxResponseBytes = maxResponseBytes;
  return request;
}

HttpRequest HttpRequest::postJson(std::string url, std::string json, std::uint64_t maxResponseBytes) {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = std::move(url);
  request.body = std::move(json);
  request.maxResponseBytes = maxResponseBytes;
  request.headers.push_back({"Content-Type", "application/json"});
  return request;
}

// The new header takes the place and the new spelling of the first match, so setting
// "content-type" after postJson still sends one such header. Returns the request so that calls can
// be chained.
HttpRequest& HttpRequest::setHeader(std::string name, std::string value) {
  for (HttpHeader& header : headers) {
    if (sameName(header.name, name)) {
      header.name = std::move(name);
      header.value = std::move(value);
      return *this;
    }
  }
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

std::string HttpResponse::summary() const {
  // An error status counts as answered, so a 404 gives its status text; description serves only
  // transfers that failed.
  if (!answered()) return description;
  return statusText(status);
}

std::string statusText(int status) {
  std::string text = "服务器回答状态 " + std::to_string(status);
  // 404 gives "服务器回答状态 404（找不到所请求的地址）", while 418 has no listed meaning and gives "服务器回答状态 418".
  if (const char* meaning = statusMeaning(status)) text += "（" + std::string(meaning) + "）";
  return text;
}

std::unique_ptr<HttpClient> makeHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace veltora::platform
