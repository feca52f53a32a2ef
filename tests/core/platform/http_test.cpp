/*
 * Exercises the HTTP client against a test server that runs in the same process. A typical test
 * registers a handler for a method and path, sends a request through the client, then checks both
 * the response and the requests that the server recorded. Failures are expected as values in the
 * response, with a kind and an exact Chinese description, so the wording is part of what is
 * tested. Time limits are checked by pairing a short client limit with a much longer server delay,
 * and asserting an elapsed time between the two.
 */
#include "core/platform/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

#include "core/platform/files.h"
#include "tests/support/http_pass.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"

namespace veltora::platform {
namespace http_test {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using veltora::testing::HttpTestServer;
// Points at a static member function, so pass() can be called without an object to make the first
// argument of send and download.
constexpr auto pass = &veltora::testing::HttpTestPass::pass;
using veltora::testing::HttpTestServerOptions;
using veltora::testing::TestHttpRequest;
using veltora::testing::TestHttpResponse;

using Clock = std::chrono::steady_clock;

// The cap of the requests whose answers are small.
constexpr std::uint64_t kCap = 1 << 20;

// GoogleTest builds a new fixture object for each test, so routes and recorded requests never
// carry over. Members are destroyed in reverse order: the client goes before the server it talks
// to.
class HttpTest : public ::testing::Test {
 protected:
  HttpTestServer server;
  std::unique_ptr<HttpClient> client = makeHttpClient();
};

TEST_F(HttpTest, GetReturnsStatusReasonHeadersAndBody) {
  server.on("GET", "/", [](const TestHttpRequest&) {
    return TestHttpResponse{200, "资源库服务", "text/plain; charset=utf-8", {{"X-Version", "1.2.0"}}};
  });
  HttpResponse response = client->send(pass(), HttpRequest::get(server.url("/"), kCap));
  ASSERT_TRUE(response.ok()) << response.description;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.reason, "OK");
  EXPECT_EQ(response.body, "资源库服务");
  // Matches on the value alone, so the test does not depend on how the header's name is spelled or
  // on which other headers the server adds.
  EXPECT_THAT(response.headers, ::testing::Contains(::testing::Field(&HttpHeader::value, "1.2.0")));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST_F(HttpTest, JsonPostSendsBodyAndHeadersUnchanged) {
  server.on("POST", "/v1/chat/completions", [](const TestHttpRequest&) {
    return TestHttpResponse{200, R"({"choices":[{"message":{"content":"答"}}]})", "application/json"};
  });
  const std::string body =
      R"({"model":"m","messages":[{"role":"user","content":"什么是药物警戒？"}],"max_tokens":8000})";
  HttpRequest request = HttpRequest::postJson(server.url("/v1/chat/completions"), body, kCap);
  // The lower-case name must still replace the type that postJson sets: the server is expected to
  // see the charset variant under Content-Type. The plain request at the end shows the default,
  // application/json.
  request.setHeader("content-type", "application/json; charset=utf-8");
  request.setHeader("Authorization", "Bearer sk-secret-key");
  HttpResponse response = client->send(pass(), request);
  ASSERT_TRUE(response.ok()) << response.description;
  EXPECT_EQ(response.body, R"({"choices":[{"message":{"content":"答"}}]})");

  ASSERT_EQ(server.requests().size(), 1u);
  // A copy, so the checks below keep looking at the first request whatever the second one does to
  // the server's list.
  const TestHttpRequest received = server.requests()[0];
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.body, body);
  EXPECT_EQ(received.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(received.header("Authorization"), "Bearer sk-secret-key");
  // With an Expect: 100-continue header a client may hold its body back until an interim answer
  // comes; the POST must go out without one.
  EXPECT_EQ(received.header("Expect"), "");

  HttpRequest plain = HttpRequest::postJson(server.url("/v1/chat/completions"), "{}", kCap);
  // ASSERT, because a failed send could leave only one recorded request, and index 1 would then be
  // out of range.
  ASSERT_TRUE(client->send(pass(), plain).ok());
  EXPECT_EQ(server.requests()[1].header("Content-Type"), "application/json");
}

TEST_F(HttpTest, ErrorStatusesAreAnswersWithTheirBody) {
  struct Case {
    int status;
    const char* summary;
  };
  // The status in Chinese with its number; the server's English reason phrase is not shown.
  const Case cases[] = {{404, "服务器回答状态 404（找不到所请求的地址）"},
                        {500, "服务器回答状态 500（服务器内部错误）"},
                        {503, "服务器回答状态 503（服务暂时不可用）"},
                        {418, "服务器回答状态 418"}};
  for (const Case& c : cases) {
    // Each turn registers the same route again, so the test relies on the newest handler winning.
    // Capturing c by reference works because the request is finished before the turn ends.
    server.on("POST", "/api/download_file", [&](const TestHttpRequest&) {
      return TestHttpResponse{c.status, "文件不存在"};
    });
    HttpResponse response =
        client->send(pass(), HttpRequest::postJson(server.url("/api/download_file"), R"({"filename":"x"})", kCap));
    // An error status counts as answered but not ok. For 404 the summary carries a Chinese
    // explanation in brackets; for 418 it is the number alone.
    EXPECT_TRUE(response.answered()) << response.description;
    EXPECT_FALSE(response.ok());
    EXPECT_TRUE(response.errorStatus());
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.summary(), c.summary);
    EXPECT_EQ(response.body, "文件不存在");
  }
}

TEST_F(HttpTest, TotalTimeOutEndsASlowAnswer) {
  server.on("GET", "/slow", [&](const TestHttpRequest&) {
    server.pause(5s);
    return TestHttpResponse{200, "late"};
  });
  HttpRequest request = HttpRequest::get(server.url("/slow"), kCap);
  request.totalTimeout = 300ms;
  auto start = Clock::now();
  HttpResponse response = client->send(pass(), request);
  // The bound lies between the 300 ms limit and the handler's 5 s pause, so it leaves room for a
  // slow machine and still fails if the client waits for the late answer.
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(response.failure, HttpFailure::TimedOut) << response.description;
  EXPECT_FALSE(response.answered());
  // The 300 ms limit is written as 0.3 seconds. The 10 s connect limit in the text is the
  // request's default, since this test sets only the total.
  EXPECT_EQ(response.description,
            "网络请求 GET " + server.url("/slow") + " 失败：等待服务器超时：0.3 秒内没有完成（连接时限 10 秒）");
  EXPECT_EQ(response.summary(), response.description);
}

// A loopback listener whose accept queue is full: the system drops further connection attempts
// unanswered, so a connect waits until its time-out.
class StalledListener {
 public:
  StalledListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero here, so bind lets the system pick a free one and getsockname reads
    // it back into address. The fillers below need that port to connect. ADD_FAILURE records the
    // problem without leaving the constructor, where the fatal ASSERT macros cannot be used.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
    // On Linux a backlog of 0 still leaves room for one connection, so several fillers are used to
    // overfill the queue. Nothing calls accept, so a queued filler keeps its place.
    for (int& filler : fillers_) {
      // Non-blocking, because a filler that finds the queue full would otherwise hold up this
      // constructor in connect, just as the client under test is meant to be held up.
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(100ms);  // let the handshakes of the fillers complete
  }
  ~StalledListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int fillers_[4] = {-1, -1, -1, -1};
  int port_ = 0;
};

TEST_F(HttpTest, ConnectTimeOutEndsAConnectionThatIsNeverAccepted) {
  StalledListener listener;
  HttpRequest request = HttpRequest::get(listener.url(), kCap);
  request.connectTimeout = 300ms;
  request.totalTimeout = 20s;
  auto start = Clock::now();
  HttpResponse response = client->send(pass(), request);
  // Well under the 20 s total limit, so passing shows that the connect limit ended the attempt.
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(response.failure, HttpFailure::TimedOut) << response.description;
}

TEST_F(HttpTest, ARefusedConnectionIsAFailureValue) {
  std::string closedUrl;
  {
    // The server lives only in this inner scope. Its address is copied out first, and by the time
    // the request is sent nothing listens on that port.
    HttpTestServer gone;
    closedUrl = gone.url("/");
  }
  HttpRequest request = HttpRequest::get(closedUrl, kCap);
  request.connectTimeout = 2s;
  HttpResponse response = client->send(pass(), request);
  EXPECT_EQ(response.failure, HttpFailure::CannotConnect) << response.description;
  EXPECT_EQ(response.description, "网络请求 GET " + closedUrl + " 失败：无法连接到服务器：连接被拒绝，或服务器没有运行");
}

TEST_F(HttpTest, CancelFromAnotherThreadStopsAWaitingRequest) {
  server.on("POST", "/slow", [&](const TestHttpRequest&) {
    server.pause(10s);
    return TestHttpResponse{200, "late"};
  });
  HttpCancel cancel;
  HttpRequest request = HttpRequest::postJson(server.url("/slow"), "{}", kCap);
  request.setHeader("Authorization", "Bearer sk-never-shown");
  // launch::async forces a thread of its own; a deferred task would not start before get(), and
  // the wait below would run out. The lambda refers to cancel and request, which are declared
  // earlier: if the ASSERT returns early, the future's destructor waits for the task while both
  // still exist.
  auto pending = std::async(std::launch::async, [&] { return client->send(pass(), request, &cancel); });
  // Cancelling only after the server has the request makes this a cancel in mid-flight, unlike the
  // next test, where nothing may be sent.
  ASSERT_TRUE(server.waitForRequests(1, 5s));
  auto start = Clock::now();
  cancel.cancel();
  HttpResponse response = pending.get();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(response.failure, HttpFailure::Cancelled);
  EXPECT_THAT(response.description, Not(HasSubstr("sk-never-shown")));
}

TEST_F(HttpTest, ARequestCancelledBeforeItStartsIsNeverSent) {
  HttpCancel cancel;
  cancel.cancel();
  EXPECT_EQ(client->send(pass(), HttpRequest::get(server.url("/"), kCap), &cancel).failure, HttpFailure::Cancelled);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, UrlsOtherThanHttpAreRefused) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url", ""}) {
    HttpResponse response = client->send(pass(), HttpRequest::get(url, kCap));
    EXPECT_EQ(response.failure, HttpFailure::InvalidUrl) << url << ": " << response.description;
    // Either ending is accepted, so the test does not fix which of the two reasons a given address
    // gets.
    EXPECT_THAT(response.description, ::testing::AnyOf(::testing::EndsWith("失败：网址不是 http 或 https 地址"),
                                                       ::testing::EndsWith("失败：网址的格式不对")))
        << url;
  }
}

// An answer beyond the request's cap ends there, without holding more than the cap, and says so
// with the cap's digits grouped and the status that came; the network is not blamed. A server that
// streams without end is stopped at the cap too, and an answer of exactly the cap is taken whole.
TEST_F(HttpTest, AnswersLargerThanTheCapEndThereAndSaySo) {
  // The loop's only way out is write returning false. One 64 KiB chunk already exceeds the
  // 1,000-byte cap used below.
  const auto endless = [](const std::function<bool(std::string_view)>& write) {
    const std::string zeros(64 * 1024, '\0');
    while (write(zeros)) {
    }
    return false;
  };
  server.on("GET", "/big", [](const TestHttpRequest&) { return TestHttpResponse{200, std::string(100000, 'x')}; });
  server.on("GET", "/refused", [](const TestHttpRequest&) { return TestHttpResponse{500, std::string(100000, 'E')}; });
  server.on("GET", "/exact", [](const TestHttpRequest&) { return TestHttpResponse{200, std::string(1000, 'x')}; });
  server.on("GET", "/endless", [&](const TestHttpRequest&) {
    TestHttpResponse response{200, "", "application/octet-stream"};
    response.trickle = endless;
    return response;
  });
  struct Case {
    const char* path;
    bool download;
    std::string description;  // empty: the answer is taken whole
  };
  const std::vector<Case> cases = {
      {"/big", false, "回答超过 1,000 字节的上限（GET " + server.url("/big") + "）"},
      {"/big", true, "回答超过 1,000 字节的上限（GET " + server.url("/big") + "）"},
      {"/refused", false, "服务器回答状态 500（服务器内部错误），回答超过 1,000 字节的上限（GET " + server.url("/refused") + "）"},
      {"/endless", false, "回答超过 1,000 字节的上限（GET " + server.url("/endless") + "）"},
      {"/endless", true, "回答超过 1,000 字节的上限（GET " + server.url("/endless") + "）"},
      {"/exact", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.download ? " (download)" : ""));
    const HttpRequest request = HttpRequest::get(server.url(c.path), 1000);
    HttpDownload download;
    if (c.download) {
      download = client->download(pass(), request, ".bin");
    } else {
      // Both ways fill the same HttpDownload so that the checks below are shared. After a plain
      // send its file keeps the default empty path.
      download.response = client->send(pass(), request);
    }
    const HttpResponse& response = download.response;
    if (c.description.empty()) {
      ASSERT_TRUE(response.ok()) << response.description;
      EXPECT_EQ(response.body.size(), 1000u);
      continue;
    }
    EXPECT_EQ(response.failure, HttpFailure::TooLarge) << response.description;
    EXPECT_EQ(response.description, c.description);
    // The status is kept although the answer counts as a failure, and a 500 must not be hidden by
    // the size problem.
    EXPECT_EQ(response.status, std::string(c.path) == "/refused" ? 500 : 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_TRUE(download.file.empty());
  }
}

// A request that names no cap is refused before anything is sent.
TEST_F(HttpTest, ARequestWithoutACapIsNeverSent) {
  HttpRequest request = HttpRequest::get(server.url("/"), kCap);
  // Zero means that no cap was set, not that the size is unlimited.
  request.maxResponseBytes = 0;
  const HttpResponse response = client->send(pass(), request);
  EXPECT_FALSE(response.answered());
  EXPECT_THAT(response.description, HasSubstr("没有设定回答的字节上限"));
  EXPECT_TRUE(server.requests().empty());
}

// A transfer that receives nothing for the stall time-out ends then, long before its total
// time-out; one that keeps receiving, however slowly, goes on to its end.
TEST_F(HttpTest, AStalledTransferEndsAfterItsStallTimeOut) {
  // Builds a handler from a gap. The gap is captured by value at both levels because the server
  // runs the inner functions after this call has returned.
  const auto trickling = [this](std::chrono::milliseconds gap) {
    return [this, gap](const TestHttpRequest&) {
      // A type the server does not compress, so that each byte goes out when it is written.
      TestHttpResponse response{200, "end", "application/octet-stream"};
      response.trickle = [this, gap](const std::function<bool(std::string_view)>& write) {
        for (int chunk = 0; chunk < 5; ++chunk) {
          if (!write("x") || !server.pause(gap)) return false;
        }
        return true;
      };
      return response;
    };
  };
  server.on("GET", "/stalls", trickling(10s));
  server.on("GET", "/trickles", trickling(100ms));
  HttpRequest request = HttpRequest::get(server.url("/stalls"), kCap);
  request.stallTimeout = 1s;  // ten times the trickle's gap: a busy machine's delays stay below it
  const auto start = Clock::now();
  HttpResponse response = client->send(pass(), request);
  // Less than the 10 s gap after the first byte, so the stall limit of 1 s must have ended the
  // transfer.
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(response.failure, HttpFailure::TimedOut) << response.description;
  EXPECT_EQ(response.description,
            "网络请求 GET " + server.url("/stalls") + " 失败：传输停滞：1 秒内没有收到服务器的任何数据");

  request.url = server.url("/trickles");
  response = client->send(pass(), request);
  ASSERT_TRUE(response.ok()) << response.description;
  // Five trickled bytes, then the response's own body: the server sends "end" after the trickle
  // has finished.
  EXPECT_EQ(response.body, "xxxxxend");
}

TEST(HttpTls, AnUntrustedCertificateIsRefused) {
  HttpTestServer server(HttpTestServerOptions{.tls = true});
  server.on("GET", "/", [](const TestHttpRequest&) { return TestHttpResponse{200, "secret"}; });
  HttpRequest request = HttpRequest::get(server.url("/"), kCap);
  request.totalTimeout = 10s;
  HttpResponse response = makeHttpClient()->send(pass(), request);
  EXPECT_EQ(response.failure, HttpFailure::Tls) << response.description;
  EXPECT_EQ(response.description, "网络请求 GET " + server.url("/") + " 失败：安全连接失败：服务器的证书无法验证");
  EXPECT_TRUE(response.body.empty());
  // The handshake fails before any HTTP is exchanged, so the server must not have recorded a
  // request.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, DownloadKeepsTheBodyInATemporaryFileUntilDeleted) {
  const std::string package(200000, '\x5A');
  server.on("POST", "/api/download_file", [&](const TestHttpRequest&) {
    return TestHttpResponse{200, package, "application/zip"};
  });
  HttpDownload download = client->download(pass(), 
      HttpRequest::postJson(server.url("/api/download_file"), R"({"filename":"wvk.zip"})", kCap), ".zip");
  ASSERT_TRUE(download.response.ok()) << download.response.description;
  ASSERT_FALSE(download.file.empty());
  EXPECT_EQ(download.file.extension(), ".zip");
  EXPECT_EQ(readFile(download.file), package);
  EXPECT_TRUE(download.response.body.empty());
  // The caller owns the downloaded file; the client leaves it in place, so the test removes it.
  std::filesystem::remove(download.file);
}

TEST_F(HttpTest, AFailedDownloadLeavesNoFileAndKeepsTheErrorBody) {
  server.on("POST", "/api/download_file", [](const TestHttpRequest&) {
    return TestHttpResponse{500, "服务器错误"};
  });
  // A private temporary folder, so that files of other programs do not count.
  veltora::testing::TempFolder temp;
  // Copied into saved before setenv, which may invalidate the pointer from getenv. Afterwards
  // previous only tells whether the variable was set. The checks up to the restore use EXPECT,
  // since an ASSERT would return with TMPDIR still changed.
  const char* previous = std::getenv("TMPDIR");
  std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", temp.path().c_str(), 1);

  HttpDownload download =
      client->download(pass(), HttpRequest::postJson(server.url("/api/download_file"), "{}", kCap), ".zip");
  EXPECT_TRUE(download.response.errorStatus());
  EXPECT_EQ(download.response.body, "服务器错误");
  // Counts bytes, not characters: five Chinese characters of three UTF-8 bytes each give 15.
  EXPECT_EQ(download.response.bodyBytes, std::string("服务器错误").size());
  EXPECT_TRUE(download.file.empty());

  // Of a long refusal only the start is kept, with the whole length.
  server.on("POST", "/api/download_file", [](const TestHttpRequest&) {
    return TestHttpResponse{500, std::string(100000, 'E')};
  });
  download = client->download(pass(), HttpRequest::postJson(server.url("/api/download_file"), "{}", kCap), ".zip");
  // The first 65,536 of the 100,000 bytes are kept as the error body, while bodyBytes still
  // reports the full length.
  EXPECT_EQ(download.response.body, std::string(64 * 1024, 'E'));
  EXPECT_EQ(download.response.bodyBytes, 100000u);

  HttpCancel cancel;
  cancel.cancel();
  download = client->download(pass(), HttpRequest::get(server.url("/"), kCap), ".zip", &cancel);
  EXPECT_EQ(download.response.failure, HttpFailure::Cancelled);
  EXPECT_TRUE(download.file.empty());

  download = client->download(pass(), HttpRequest::get(server.url("/missing"), kCap), ".zip");
  EXPECT_EQ(download.response.status, 404);
  EXPECT_TRUE(download.file.empty());

  if (previous) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // Covers the four downloads above together: the short and the long 500, the cancelled one and
  // the 404 must leave nothing in the temporary folder.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

}  // namespace http_test
}  // namespace veltora::platform
