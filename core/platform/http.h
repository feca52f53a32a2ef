// An HTTP client for JSON requests and file downloads: GET and POST with headers, connect and total
// time-outs, status codes, HTTPS with certificate checks, cancellation from another thread.
// Every outcome is a value: a failed transfer is described in the response, never thrown, so a
// caller decides what the user sees. Built on libcurl, which stays out of this header.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltora::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

enum class HttpMethod { Get, Post };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;                  // http:// or https:// only
  std::vector<HttpHeader> headers;  // sent as given, in order
  std::string body;                 // POST only
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{60'000};  // the whole exchange, connect included
  // When not zero: a transfer that receives no byte for this long is ended (HttpFailure::TimedOut).
  std::chrono::milliseconds stallTimeout{0};
  // The most bytes of the answer's body the request takes in. Every request names its own, fitting
  // what it reads (a version text: kilobytes; a model's answer: megabytes; a package: what it may
  // unpack to), so the factories below ask for it; a request without one (0) is refused unsent.
  std::uint64_t maxResponseBytes = 0;

  static HttpRequest get(std::string url, std::uint64_t maxResponseBytes);
  // A POST of a JSON text with "Content-Type: application/json"; a caller wanting another content
  // type (for instance with "; charset=utf-8") replaces that header.
  static HttpRequest postJson(std::string url, std::string json, std::uint64_t maxResponseBytes);
  // Sets a header, replacing one of the same name (case-insensitive).
  HttpRequest& setHeader(std::string name, std::string value);
};

enum class HttpFailure {
  None,           // an answer arrived; see status
  InvalidUrl,     // not an http(s) URL the client can use
  CannotConnect,  // name not resolved, connection refused
  TimedOut,       // the connect or total time-out expired
  Tls,            // TLS handshake or certificate check failed
  Cancelled,      // cancelled through HttpCancel
  TooLarge,       // the answer exceeded maxResponseBytes (its status is kept)
  File,           // a download's file could not be written
  Network,        // any other transfer failure
};

struct HttpResponse {
  HttpFailure failure = HttpFailure::None;
  // For a failure: "网络请求 <method> <url> 失败：<cause>", the cause in our words from libcurl's
  // code ("等待服务器超时：…", "无法连接到服务器：…"); libcurl's own words go to the console. An
  // answer beyond maxResponseBytes is no failure of the network: "回答超过 N 字节的上限（<method>
  // <url>）", after the status when it is not 2xx. Headers are never shown.
  std::string description;
  // The status code of the final answer (after redirects); also of an answer that was TooLarge.
  int status = 0;
  std::string reason;       // its reason phrase, when the server sent one (the server's words)
  std::vector<HttpHeader> headers;
  // For a download, only the first 64 KiB of the body of an answer that is not 2xx, cut anywhere
  // (text::boundedExcerpt with bodyBytes shows it).
  std::string body;
  std::uint64_t bodyBytes = 0;  // the whole body's length in bytes, also when only its start is kept

  bool answered() const { return failure == HttpFailure::None; }
  bool ok() const { return answered() && status >= 200 && status < 300; }
  bool errorStatus() const { return answered() && status >= 400 && status < 600; }
  // statusText(status), or the failure's description when no answer arrived.
  std::string summary() const;
};

// "服务器回答状态 500（服务器内部错误）": a status as a user reads it, with its meaning where it is
// one model services and update servers answer with. The server's reason phrase is not shown.
std::string statusText(int status);

struct HttpDownload {
  HttpResponse response;
  // The temporary file holding the body when response.ok(); empty otherwise (the file is then
  // already removed). The file stays until the caller deletes it.
  std::filesystem::path file;
};

// Lets another thread stop a request. The owner keeps it alive while requests use it; cancel() may
// be called from any thread, at any time, also before the request starts. A cancelled request
// returns within a fraction of a second with HttpFailure::Cancelled.
class HttpCancel {
 public:
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

class HttpClient;

}  // namespace veltora::platform

// The doors through which the programs send requests (HttpClient::Pass names them as its friends).
namespace veltora::assist {
// Every model request of the tools (workbench/assist/models/chat_request.h).
platform::HttpResponse sendModelRequest(platform::HttpClient& client, const platform::HttpRequest& request,
                                        const platform::HttpCancel* cancel);
}  // namespace veltora::assist
namespace veltora::launcher {
// The launcher's requests to its update server (launcher/update.cpp).
platform::HttpResponse askUpdateServer(platform::HttpClient& client, const platform::HttpRequest& request,
                                       const platform::HttpCancel* cancel);
platform::HttpDownload downloadFromUpdateServer(platform::HttpClient& client, const platform::HttpRequest& request,
                                                std::string_view suffix, const platform::HttpCancel* cancel);
}  // namespace veltora::launcher
// The tests' door (tests/support/http_pass.h). The sources of the programs cannot name it:
// core/platform/forbidden_calls.h, included first in each of them, defines this macro and then
// poisons the name.
#ifndef VELTORA_HTTP_TEST_PASS
#define VELTORA_HTTP_TEST_PASS HttpTestPass
#endif
namespace veltora::testing {
struct VELTORA_HTTP_TEST_PASS;
}  // namespace veltora::testing

namespace veltora::platform {

// The program's HTTP access; tests put a scripted client in its place.
class HttpClient {
 public:
  // What send and download take first. Only the doors above can make one, so a request sent from
  // anywhere else, however it is spelt (a call, a call through a member pointer, a function object),
  // fails to compile. A client that passes requests on (ui::WatchedHttpClient) hands on the pass it
  // was given.
  class Pass {
   public:
    // Provided, so that a pass is not trivially copyable and cannot be made of bytes (std::bit_cast).
    Pass(const Pass&) {}

   private:
    Pass() {}
    // (The parameters are looked up in the friends' namespaces, hence platform::.)
    friend HttpResponse assist::sendModelRequest(platform::HttpClient&, const platform::HttpRequest&,
                                                 const platform::HttpCancel*);
    friend HttpResponse launcher::askUpdateServer(platform::HttpClient&, const platform::HttpRequest&,
                                                  const platform::HttpCancel*);
    friend HttpDownload launcher::downloadFromUpdateServer(platform::HttpClient&, const platform::HttpRequest&,
                                                           std::string_view, const platform::HttpCancel*);
    friend struct testing::VELTORA_HTTP_TEST_PASS;
  };

  virtual ~HttpClient() = default;
  // Sends the request and waits for the whole answer. Thread-safe.
  virtual HttpResponse send(Pass pass, const HttpRequest& request, const HttpCancel* cancel = nullptr) = 0;
  // Streams the answer's body into a new temporary file whose name ends in `suffix`.
  virtual HttpDownload download(Pass pass, const HttpRequest& request, std::string_view suffix,
                                const HttpCancel* cancel = nullptr) = 0;
};

// The libcurl client: TLS certificates and host names are always verified, redirects (at most 5,
// http and https only) are followed, the system's proxy variables apply except to the loopback
// addresses.
std::unique_ptr<HttpClient> makeHttpClient();

}  // namespace veltora::platform
