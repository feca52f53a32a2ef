#include "core/ui/waiting.h"

#include <algorithm>
#include <exception>

#include "core/ui/interp.h"
#include "core/ui/messages.h"
#include "core/ui/tasks.h"

namespace veltora::ui {

namespace {

// How often the line is rewritten while a request waits, and how often the answer is looked for.
constexpr int kTickMs = 200;
constexpr int kPumpMs = 50;

struct WaitJob {
  std::shared_ptr<platform::HttpCancel> cancel = std::make_shared<platform::HttpCancel>();
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::function<void(std::any&)> done;
  std::ostream* console = nullptr;

  void abandon() const {
    cancel->cancel();
    queue->close();
  }
};

// The worker's failure, carried to the window's thread.
struct WaitFailure {
  std::exception_ptr error;
};

void setState(const Widget& widget, bool enabled) {
  if (widget.valid() && widget.exists()) widget.configure({{"-state", enabled ? "normal" : "disabled"}});
}

}  // namespace

struct WaitingLine::Impl : std::enable_shared_from_this<WaitingLine::Impl> {
  Interp* interp = nullptr;
  Widget line;
  std::string waitingText;
  Since since;         // set while the line counts
  std::string tick;    // the line's timer
  std::string window;  // the line's toplevel, whose going ends the timer with it

  void show(const std::string& text) const {
    if (line.valid() && line.exists()) line.configure({{"-text", text}});
  }
  void showCount() const {
    const std::optional<std::chrono::steady_clock::time_point> from = since();
    if (!from) {
      show("");
      return;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *from);
    show(waitingText + "（" + std::to_string(std::max<long long>(0, waited.count())) + " 秒）");
  }
  // Gives the line at least the width of a long waiting text, so that the widgets beside it keep
  // their places when the line shows and as the seconds count.
  void reserve() const {
    if (!line.valid() || !line.exists()) return;
    std::string font = line.text("-font");
    if (font.empty()) {
      const std::string style = line.text("-style");
      font = interp->call({"ttk::style", "lookup", style.empty() ? line.widgetClass() : style, "-font"}).str();
    }
    if (font.empty()) font = "TkDefaultFont";
    const long long text = interp->call({"font", "measure", font, waitingText + "（9999 秒）"}).toInt();
    const long long digit = std::max<long long>(1, interp->call({"font", "measure", font, "0"}).toInt());
    // A themed label takes a negative width as its least width; a classic label only a whole one.
    const int characters = static_cast<int>((text + digit - 1) / digit);
    const bool themed = line.widgetClass().rfind('T', 0) == 0;
    line.configure({{"-width", themed ? -characters : characters}});
    if (!themed) line.configure({{"-anchor", "w"}});
  }
  void scheduleTick() {
    std::weak_ptr<Impl> weak = weak_from_this();
    tick = interp->after(kTickMs, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->tick.clear();
      if (!self->since) return;
      if (!self->line.valid() || !self->line.exists()) {
        self->since = nullptr;  // the window went: nothing to count on
        return;
      }
      self->showCount();
      self->scheduleTick();
    });
  }
  void cancelTick() {
    if (!tick.empty() && interp->windowExists(window)) interp->cancelAfter(tick);
    tick.clear();
  }
};

WaitingLine::WaitingLine(Interp& interp, Widget line, std::string waitingText) : impl_(std::make_shared<Impl>()) {
  impl_->interp = &interp;
  impl_->line = std::move(line);
  impl_->waitingText = std::move(waitingText);
  impl_->window = impl_->line.valid() && impl_->line.exists()
                      ? interp.call({"winfo", "toplevel", impl_->line.path()}).str()
                      : std::string(".");
  impl_->reserve();
}

WaitingLine::~WaitingLine() { impl_->cancelTick(); }

void WaitingLine::count(Since since) {
  const bool ticking = !impl_->tick.empty();
  impl_->since = std::move(since);
  impl_->showCount();
  if (!ticking) impl_->scheduleTick();
}

void WaitingLine::end(const std::string& text) {
  impl_->since = nullptr;
  impl_->cancelTick();
  impl_->show(text);
}

bool WaitingLine::counting() const { return static_cast<bool>(impl_->since); }

class WatchedHttpClient::InFlight {
 public:
  explicit InFlight(WatchedHttpClient& client) : client_(client) {
    std::lock_guard lock(client_.mutex_);
    at_ = client_.inFlight_.insert(std::chrono::steady_clock::now());
  }
  ~InFlight() {
    std::lock_guard lock(client_.mutex_);
    client_.inFlight_.erase(at_);
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  WatchedHttpClient& client_;
  std::multiset<std::chrono::steady_clock::time_point>::iterator at_;
};

platform::HttpResponse WatchedHttpClient::send(Pass pass, const platform::HttpRequest& request,
                                               const platform::HttpCancel* cancel) {
  InFlight waiting(*this);
  return inner_->send(pass, request, cancel);
}

platform::HttpDownload WatchedHttpClient::download(Pass pass, const platform::HttpRequest& request,
                                                   std::string_view suffix, const platform::HttpCancel* cancel) {
  InFlight waiting(*this);
  return inner_->download(pass, request, suffix, cancel);
}

std::optional<std::chrono::steady_clock::time_point> WatchedHttpClient::longestWaitStart() const {
  std::lock_guard lock(mutex_);
  if (inFlight_.empty()) return std::nullopt;
  return *inFlight_.begin();
}

WaitingLine::Since longestWaitOf(std::weak_ptr<const WatchedHttpClient> client) {
  return [client]() -> std::optional<std::chrono::steady_clock::time_point> {
    if (auto watched = client.lock()) return watched->longestWaitStart();
    return std::nullopt;
  };
}

struct WaitingRequest::Impl : std::enable_shared_from_this<WaitingRequest::Impl> {
  Interp* interp = nullptr;
  WaitControls controls;
  WaitOptions options;
  std::string window;            // the controls' toplevel
  std::shared_ptr<WaitJob> job;  // the waiting request, null when none waits
  std::unique_ptr<WaitingLine> line;

  std::chrono::seconds waited() const {
    if (!job) return std::chrono::seconds(0);
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - job->started);
  }

  // Gives the controls back and shows `lineText`; the request no longer waits.
  void release(const std::string& lineText) {
    job.reset();
    setState(controls.trigger, true);
    setState(controls.stop, controls.stopStaysOn && controls.stopStaysOn());
    line->end(lineText);
  }

  bool stop() {
    if (!job) return false;
    job->abandon();
    release(kWaitStoppedText);
    return true;
  }

  void handle(const std::shared_ptr<WaitJob>& current, const Message& message) {
    switch (message.kind) {
      case MessageKind::Log:
        if (current->console) *current->console << std::any_cast<const std::string&>(message.payload) << std::flush;
        return;
      case MessageKind::Complete:
      case MessageKind::Error: {
        current->queue->close();
        if (current->cancel->cancelled()) return;  // stopped: its answer is dropped
        if (job == current) release("");
        if (message.kind == MessageKind::Error) {
          std::rethrow_exception(std::any_cast<const WaitFailure&>(message.payload).error);
        }
        std::any result = message.payload;
        current->done(result);
        return;
      }
      default:
        return;
    }
  }
};

WaitingRequest::WaitingRequest(Interp& interp, WaitControls controls, WaitOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->interp = &interp;
  impl_->controls = std::move(controls);
  impl_->options = std::move(options);
  const Widget& trigger = impl_->controls.trigger;
  impl_->window = trigger.valid() && trigger.exists() ? interp.call({"winfo", "toplevel", trigger.path()}).str()
                                                      : std::string(".");
  if (impl_->options.pumpWindow.empty()) impl_->options.pumpWindow = impl_->window;
  impl_->line = std::make_unique<WaitingLine>(interp, impl_->controls.line, impl_->options.waitingText);
  if (impl_->options.stopWithWindow) {
    std::weak_ptr<Impl> weak = impl_;
    interp.whenDestroyed(impl_->window, [weak] {
      auto self = weak.lock();
      if (!self || !self->job) return;
      self->job->abandon();
      self->job.reset();
    });
  }
}

WaitingRequest::~WaitingRequest() {
  // A request meant to outlive its window keeps going without this object: its answer still
  // reaches `done` through the pump.
  if (impl_->job && impl_->options.stopWithWindow) impl_->job->abandon();
}

void WaitingRequest::startAny(std::function<std::any(WaitWork&)> work, std::function<void(std::any&)> done) {
  Impl& s = *impl_;
  if (s.job) return;
  auto job = std::make_shared<WaitJob>();
  job->done = std::move(done);
  job->console = s.options.console;
  std::weak_ptr<Impl> weak = impl_;
  // The pump's window going closes the queue; the transfer is aborted as well. The hook lasts as
  // long as that window (the main window, for a request that outlives its own): it holds the job
  // only weakly, so that a finished request's answer and its handler are not kept until then.
  std::weak_ptr<WaitJob> weakJob = job;
  s.interp->whenDestroyed(s.options.pumpWindow, [weakJob] {
    if (auto pending = weakJob.lock()) pending->cancel->cancel();
  });
  startMessagePump(*s.interp, s.options.pumpWindow, job->queue,
                   [weak, job](const Message& message) {
                     if (auto self = weak.lock()) {
                       self->handle(job, message);
                       return;
                     }
                     // The window went and its answer still comes (a request that outlives it).
                     if (job->cancel->cancelled()) return;
                     if (message.kind == MessageKind::Log && job->console) {
                       *job->console << std::any_cast<const std::string&>(message.payload) << std::flush;
                     } else if (message.kind == MessageKind::Complete) {
                       job->queue->close();
                       std::any result = message.payload;
                       job->done(result);
                     } else if (message.kind == MessageKind::Error) {
                       job->queue->close();
                       std::rethrow_exception(std::any_cast<const WaitFailure&>(message.payload).error);
                     }
                   },
                   kPumpMs);
  s.job = job;
  setState(s.controls.trigger, false);
  setState(s.controls.stop, true);
  const std::weak_ptr<WaitJob> counted = job;
  s.line->count([counted]() -> std::optional<std::chrono::steady_clock::time_point> {
    if (auto waiting = counted.lock()) return waiting->started;
    return std::nullopt;
  });
  startBackgroundTask([job, work = std::move(work)] {
    LogLineBuffer lines(job->queue);
    std::ostream console(&lines);
    WaitWork context(*job->cancel, console);
    try {
      std::any result = work(context);
      lines.flushLine();
      job->queue->post(MessageKind::Complete, std::move(result));
    } catch (...) {
      lines.flushLine();
      job->queue->post(MessageKind::Error, WaitFailure{std::current_exception()});
    }
  });
}

bool WaitingRequest::waiting() const { return impl_->job != nullptr; }

bool WaitingRequest::stop() { return impl_->stop(); }

std::chrono::seconds WaitingRequest::waited() const { return impl_->waited(); }

}  // namespace veltora::ui
