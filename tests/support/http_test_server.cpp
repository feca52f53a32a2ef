/*
 * Runs an httplib server on its own thread, sends every routed request through one dispatch
 * function and keeps a record that tests can wait on. Dispatch copies the request, records it and
 * looks up its handler under the mutex, then runs the handler unlocked and turns its result into
 * the HTTP response. The same mutex and condition variable serve the waits for requests and the
 * pauses inside handlers. Stopping sets a flag that ends those pauses before the thread is joined.
 */
#include "tests/support/http_test_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace veltora::testing {

namespace {

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts matter since std::tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

struct SelfSignedCertificate {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;

  SelfSignedCertificate() {
    key = EVP_EC_gen("P-256");
    certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("test server: cannot make a key");
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Both offsets are seconds from now: valid from one minute ago until one hour ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, which makes it self-signed. Signing comes last because the signature
    // covers the fields set above.
    X509_set_issuer_name(certificate, name);
    if (X509_sign(certificate, key, EVP_sha256()) == 0) {
      throw std::runtime_error("test server: cannot sign the certificate");
    }
  }
  ~SelfSignedCertificate() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

}  // namespace

std::string TestHttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

struct HttpTestServer::Impl {
  bool tls = false;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  // Signals both a new request and the stop, so each waiter checks its own predicate after waking.
  mutable std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, Handler> handlers;
  std::vector<TestHttpRequest> requests;
  bool stopping = false;

  void dispatch(const httplib::Request& in, httplib::Response& out) {
    TestHttpRequest request;
    request.method = in.method;
    request.path = in.path;
    // Cut from the raw target, so escapes stay as sent: "/a?q=x%20y" gives "q=x%20y".
    if (size_t mark = in.target.find('?'); mark != std::string::npos) {
      request.query = in.target.substr(mark + 1);
    }
    for (const auto& [name, value] : in.headers) request.headers.emplace_back(name, value);
    request.body = in.body;

    // Copied under the lock and called after it is released: a handler may itself call on(),
    // requests() or pause(), which lock this same non-recursive mutex.
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before the handler runs, so waitForRequests() can return while the answer is
      // still being made; requests that end in 404 count too.
      requests.push_back(request);
      if (auto found = handlers.find({request.method, request.path}); found != handlers.end()) {
        handler = found->second;
      }
    }
    changed.notify_all();

    TestHttpResponse response;
    if (handler) {
      try {
        response = handler(request);
      } catch (const std::exception& failure) {
        response = {500, std::string("test handler failed: ") + failure.what()};
      }
    } else {
      response = {404, "no handler for " + request.method + " " + request.path};
    }
    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name, value);
    if (response.trickle) {
      // The provider runs after dispatch has returned, so it captures copies of the trickle
      // function and the body. Returning false breaks off the transfer; done() ends the chunks, so
      // one call delivers the whole answer.
      out.set_chunked_content_provider(
          response.contentType, [trickle = response.trickle, body = response.body](size_t, httplib::DataSink& sink) {
            const bool whole = trickle([&sink](std::string_view piece) { return sink.write(piece.data(), piece.size()); });
            if (!whole || (!body.empty() && !sink.write(body.data(), body.size()))) return false;
            sink.done();
            return true;
          });
      return;
    }
    out.set_content(response.body, response.contentType.c_str());
  }
};

HttpTestServer::HttpTestServer(HttpTestServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->tls = options.tls;
  if (options.tls) {
    // The TLS context takes its own references to certificate and key, so both may be released at
    // the end of this block.
    SelfSignedCertificate certificate;
    impl_->server = std::make_unique<httplib::SSLServer>(certificate.certificate, certificate.key);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl_->server;
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  auto dispatch = [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    impl->dispatch(in, out);
  };
  // The patterns match every path; the exact lookup by method and path happens in dispatch, so
  // handlers can be added while the server runs.
  server.Get(".*", dispatch);
  server.Post(".*", dispatch);
  server.Put(".*", dispatch);
  server.Delete(".*", dispatch);
  server.Patch(".*", dispatch);

  impl_->port = server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("test server: cannot bind a port on 127.0.0.1");
  // The socket is listening already; connections wait in its queue until the thread accepts them.
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() has no effect on a server that has not started running yet, so wait for that.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server.is_running()) {
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread terminates the process.
    stop();
    throw std::runtime_error("test server: the listening thread did not start");
  }
}

HttpTestServer::~HttpTestServer() { stop(); }

void HttpTestServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

int HttpTestServer::port() const { return impl_->port; }

std::string HttpTestServer::url(std::string_view path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(impl_->port) + std::string(path);
}

std::vector<TestHttpRequest> HttpTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

bool HttpTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The count is a total since the server started: after two earlier requests, waiting for the
  // next one takes 3.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

bool HttpTestServer::pause(std::chrono::milliseconds duration) const {
  std::unique_lock lock(impl_->mutex);
  // wait_for returns the predicate's value, so the negation gives true only when the full duration
  // passed without a stop.
  return !impl_->changed.wait_for(lock, duration, [&] { return impl_->stopping; });
}

void HttpTestServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  // Paused handlers are woken before the join, which would otherwise last until their pauses ran
  // out. The mutex is already released here, because running requests need it to finish.
  impl_->changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace veltora::testing
