// A request a window hands to a worker (a model's answer, which may take minutes): the window stays
// live while it waits and says so, and a stop ends the request at once.
//
// The waiting line (WaitingLine) is the one way a window says that it waits: the waiting text
// followed by the seconds waited so far, "（N 秒）", counting. A WaitingRequest shows it for its one
// request; a run that sends requests from workers of its own (batches of rows, a pipeline of
// several requests) hands them a WatchedHttpClient and shows the line for the request in flight
// that has waited longest.
//
// While a request waits, its own button (the trigger) is disabled, the stop is enabled and a line
// beside the stop reads the waiting text followed by the seconds waited so far, "（N 秒）", counting.
// When the answer arrives, the controls are given back and `done` handles the answer on the
// window's thread. A stop sets the request's cancel flag (the HTTP client aborts the transfer), gives
// the controls back at once and shows "已停止。" on the line; the answer of a stopped request, if any
// still comes, is dropped, and so are its console lines not written yet. Closing the window that
// owns the request stops it too, unless the request is meant to outlive its window (the answer then
// still reaches `done`).
//
// GUI thread only, except WaitWork, which belongs to the worker.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "core/platform/http.h"
#include "core/ui/widgets.h"

namespace veltora::ui {

class Interp;
class MessageQueue;

inline constexpr const char* kWaitStoppedText = "已停止。";

// What the work of a waiting request has on its worker: the flag a stop sets, to hand to the HTTP
// client, and a console whose complete lines reach the window's console in order.
class WaitWork {
 public:
  WaitWork(const platform::HttpCancel& cancel, std::ostream& console) : cancel_(cancel), console_(console) {}
  const platform::HttpCancel& cancel() const { return cancel_; }
  std::ostream& console() { return console_; }

 private:
  const platform::HttpCancel& cancel_;
  std::ostream& console_;
};

struct WaitControls {
  Widget trigger;  // the request's own button: disabled while the request waits
  Widget stop;     // enabled while the request waits
  // A label: the waiting line, then "已停止。" after a stop, "" after the answer. It is given at least
  // the width of a long waiting line, so that nothing beside it moves as it changes.
  Widget line;
  // When the stop serves another run of the window too (a query, a code run): after the wait the
  // stop stays enabled while this says that run still goes on.
  std::function<bool()> stopStaysOn;
};

struct WaitOptions {
  std::string waitingText;          // the line before "（N 秒）"
  std::ostream* console = nullptr;  // where the work's console lines go; dropped when null
  // The window whose event loop hands the answer over; the controls' toplevel when empty.
  std::string pumpWindow;
  // Whether closing the controls' window stops the request; when false the answer still reaches
  // `done`, which must then not rely on the controls.
  bool stopWithWindow = true;
};

// The waiting line on a label: "<waiting text>（N 秒）", N the whole seconds since the time `since`
// gives, rewritten a few times a second; an empty line while `since` gives none. The label is given
// at least the width of a long waiting line when the line is made, so that nothing beside it moves
// as it changes. GUI thread only.
class WaitingLine {
 public:
  using Since = std::function<std::optional<std::chrono::steady_clock::time_point>()>;
  WaitingLine(Interp& interp, Widget line, std::string waitingText);
  ~WaitingLine();
  WaitingLine(const WaitingLine&) = delete;
  WaitingLine& operator=(const WaitingLine&) = delete;

  // Counts from the times `since` gives, asked on the window's thread at every rewrite, until
  // end(). Counting already, it takes the new source.
  void count(Since since);
  // Stops counting and shows `text` (kWaitStoppedText after a stop, "" after the answer).
  void end(const std::string& text);
  bool counting() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// An HTTP client that passes every request on to `inner` and keeps since when each request in
// flight waits, for the waiting line of a run whose workers send requests (several at once in a
// concurrent run). Thread-safe.
class WatchedHttpClient : public platform::HttpClient {
 public:
  explicit WatchedHttpClient(std::shared_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}
  platform::HttpResponse send(Pass pass, const platform::HttpRequest& request,
                              const platform::HttpCancel* cancel = nullptr) override;
  platform::HttpDownload download(Pass pass, const platform::HttpRequest& request, std::string_view suffix,
                                  const platform::HttpCancel* cancel = nullptr) override;
  // When the request in flight that has waited longest was sent; nullopt when none is in flight.
  std::optional<std::chrono::steady_clock::time_point> longestWaitStart() const;

 private:
  // Marks a request in flight for as long as it lives.
  class InFlight;
  std::shared_ptr<platform::HttpClient> inner_;
  mutable std::mutex mutex_;
  std::multiset<std::chrono::steady_clock::time_point> inFlight_;  // when each request in flight was sent
};

// What a waiting line counts from for the requests of `client`: the one in flight that has waited
// longest (none once the client is gone).
WaitingLine::Since longestWaitOf(std::weak_ptr<const WatchedHttpClient> client);

class WaitingRequest {
 public:
  WaitingRequest(Interp& interp, WaitControls controls, WaitOptions options);
  ~WaitingRequest();  // stops a request still waiting
  WaitingRequest(const WaitingRequest&) = delete;
  WaitingRequest& operator=(const WaitingRequest&) = delete;

  // Runs `work` on a new worker thread; its result goes to `done` on the window's thread. A
  // failure thrown by `work` or `done` goes to the interpreter's error handler. Does nothing while
  // a request waits already.
  template <class R>
  void start(std::function<R(WaitWork&)> work, std::function<void(R&)> done) {
    startAny([work = std::move(work)](WaitWork& w) -> std::any { return std::any(work(w)); },
             [done = std::move(done)](std::any& result) { done(*std::any_cast<R>(&result)); });
  }
  void startAny(std::function<std::any(WaitWork&)> work, std::function<void(std::any&)> done);

  bool waiting() const;
  // Stops the waiting request (see above); false, changing nothing, when none waits.
  bool stop();
  // The seconds the running request has waited so far (0 when none waits).
  std::chrono::seconds waited() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace veltora::ui
