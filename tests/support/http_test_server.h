// A small HTTP server on the loopback address for tests of code that talks to web services (the
// update server, chat-completion services). It listens on 127.0.0.1 only, on a port the system
// chooses, answers each request through a handler the test registers for its method and path, and
// records every request. Unregistered paths get 404.
//
// Thread-safety: handlers run on the server's worker threads; on(), requests(), waitForRequests()
// and stop() may be called from any thread. The destructor stops the server and waits for running
// handlers, which should wait only through pause().
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltora::testing {

struct TestHttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query
  std::string query;   // the text after "?", if any
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (case-insensitive), or "" when absent.
  std::string header(std::string_view name) const;
};

struct TestHttpResponse {
  TestHttpResponse() = default;
  TestHttpResponse(int status_, std::string body_,
                   std::string contentType_ = "text/plain; charset=utf-8",
                   std::vector<std::pair<std::string, std::string>> headers_ = {})
      : status(status_), body(std::move(body_)), contentType(std::move(contentType_)),
        headers(std::move(headers_)) {}

  int status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the status and headers go out at once and the body in chunks: first what `trickle`
  // writes (it gets a writer that sends one chunk and says false once the client has gone; it
  // returns false to give up), then `body`. Lets a handler answer slowly and see a client that
  // aborts the transfer meanwhile.
  std::function<bool(const std::function<bool(std::string_view)>& write)> trickle;
};

struct HttpTestServerOptions {
  // Serve HTTPS with a freshly made self-signed certificate (which no client trusts).
  bool tls = false;
};

class HttpTestServer {
 public:
  using Handler = std::function<TestHttpResponse(const TestHttpRequest&)>;

  // Starts listening; throws std::runtime_error when no port can be bound.
  explicit HttpTestServer(HttpTestServerOptions options = {});
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Answers `method` requests to `path` (exact match) with `handler`, replacing an earlier one.
  void on(std::string method, std::string path, Handler handler);

  int port() const;
  // "http://127.0.0.1:<port>" followed by `path` ("https://" with TLS).
  std::string url(std::string_view path = "/") const;

  // Every request received so far, in order of arrival.
  std::vector<TestHttpRequest> requests() const;
  // Waits until at least `count` requests have arrived or `timeout` has passed; true when they did.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  // For handlers that simulate a slow service: waits `duration`, or less when the server stops.
  // Returns false when it was cut short.
  bool pause(std::chrono::milliseconds duration) const;

  // Stops listening and waits for running handlers. Called by the destructor.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltora::testing
