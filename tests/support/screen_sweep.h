// The screen sweep: runs every entry a program shows (menu rows, buttons, right-click entries) as a
// click through the event loop, answers the dialogs it asks with defaults, and checks after each
// entry what a user sees in every window that opened:
//   - no Tk background error, no exception escaping a callback or a background task, and no error
//     box unless the entry's input row says why this export must refuse it;
//   - every mapped widget lies inside its window at the size the window opens with, no widget the
//     layout was asked to show is left unmapped or squeezed to a sliver for lack of room, no label
//     has its text cut for lack of width, and no window is larger than the screen;
//   - every button and entry of a window can be reached on the screen: shown, with its middle inside
//     the window's visible part and on the screen, at the size the window opens with and with the
//     window maximised;
//   - every box fits the screen: the message box Tk would show for its text, with its buttons, is no
//     taller and no wider than the screen less the window manager's frame;
//   - every list that holds rows shows them in a displayed column;
//   - every chart shows its titles, axis and tick labels, texts and legends whole, inside the part
//     of its canvas on the screen, and no legend covers a tick label, at the window's own size and
//     maximised (chart_check.h);
//   - every box and file dialog names as its owner (as the dialogs service records it) the window
//     whose action asked for it, a window that action opened or brought before the user (the main
//     window raised with a result's tab), the window a dialog that closed itself stood in, or the
//     owner the entry's input row names as designed; and that owner is shown;
//   - every box's text starts with a sentence in Chinese, and so does an error or warning box's text
//     after its action and colon (a library's English message may follow);
//   - every window an action opens is stacked above the window whose action it is;
//   - the maximised main window's menu bar keeps the height it has with the window normal;
//   - a run longer than a second (in time and in work) moves a progress display the user sees (a
//     viewable widget) or shows that the window is busy (the watch cursor, a busy window);
//   - input made through the display while the entry keeps the window's thread, and while the work
//     that follows goes on (clicks onto another button and onto the windows the entry opened, a
//     double-click, right-click and typed letters onto those windows), reaches no widget afterwards
//     (replay_probe.h);
//   - a window whose model request the entry's steps make wait for a slow answer stays live while it
//     waits, shows that it waits, and its stop ends the request at once (model_wait_check.h);
//   - every shown cell of a table view whose text is a number, date, time or code fits its column
//     (its text's width in the view's font against the column's width), and no count column shows
//     a count as a decimal or a missing count as "nan" (cut_cells.h).
// A rule that the program's design demands otherwise is exempted in the entry's input row, with the
// reason, and counted as skipped for that entry. The sweep writes one line per entry to a report
// file and closes with "N entries passed, K failed, M skipped".
//
// GUI thread only; one sweep per interpreter at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/process.h"
#include "core/table/table.h"
#include "core/ui/dialogs.h"
#include "core/ui/interp.h"
#include "core/ui/widgets.h"
#include "tests/support/export_generator.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/failure_texts.h"
#include "tests/support/temp_folder.h"

namespace veltora::testing {

class ReplayProbe;

// The rules a sweep checks after each entry.
enum class SweepRule {
  Click,     // the entry's widget took the click: it lies under the pointer at its place
  Errors,    // background errors, exceptions escaping callbacks or background tasks
  ErrorBox,  // an error box the input table does not expect
  Inside,    // widgets inside their window's visible area, none squeezed out
  Screen,    // no window larger than the screen
  Lists,     // a list's rows show their texts in a displayed column
  Owner,     // boxes and file dialogs owned by the window that asked
  MenuBar,   // the main window's menu bar keeps its height, normal and maximised
  Progress,  // a long run shows progress or that it is busy
  Finish,    // the entry's work ends within the sweep's time limit
  Chinese,   // a box's text (after the action and its colon) starts with a sentence in Chinese and
             // holds no English run of more than three words
  Stacking,  // every window an entry opens is stacked above the window that asked for it
  Replay,    // input made while the entry ran (clicks, double-clicks, right-clicks, keys) is not run afterwards
  Reach,     // every button and entry of a window within reach on the screen, at its own size and maximised
  BoxSize,   // every box fits the screen
  Values,    // every number, date, time or code a table view shows fits its column; no count shows as a decimal
  ModelWait,  // a window waiting for a slow model answer stays live, and its stop ends the request at once
  Charts,     // every chart's titles, labels and legends whole on the screen, no legend over a tick
};
const char* sweepRuleName(SweepRule rule);

// Whether `text` opens with a sentence in Chinese: its first sentence (up to "。", "！", "？", a line
// break or an English full stop) holds Chinese characters and does not start with English words.
// With `afterColon`, the text after the first ":" or "：" (the cause after the action) is judged.
bool startsWithChineseSentence(const std::string& text, bool afterColon);


// Answers the dialogs service's questions: an answer the input table gives for the question's kind
// (and title) when there is one, else the default a user in a hurry gives: yes and OK, the first
// file of the offered kind among the sweep's files, a new file in the scratch folder for a save, a
// new scratch folder, and the proposed text. Records every question with the step that asked it.
class SweepAnswerer : public ui::ScriptedDialogs {
 public:
  // An answer for the next question of `kind` ("yesno", "okcancel", "open", "openmany", "save",
  // "folder", "string") whose title contains `titleHas` (any title when empty).
  struct Given {
    std::string kind;
    std::string titleHas;
    Answer answer;
  };
  // What was going on when a question was asked.
  struct Context {
    std::size_t entry = 0;  // the sweep's entry number
    std::string acting;     // the toplevel whose action was running
    bool actingExists = true;
    std::string actingHeir;               // when it was gone: its nearest existing ancestor
    std::vector<std::string> newWindows;  // the toplevels the action had opened up to the question
    bool ownerShown = true;               // the owner window was viewable at the time
    std::string ownerName;                // the owner the dialogs service recorded
    bool ownerRecorded = false;           // it recorded one (it does with Tk running)
    std::string shown;                    // the window the asking action had brought before the user (Interp::shownWindow)
  };

  SweepAnswerer(ui::Interp& interp, std::filesystem::path scratch);

  // Files an open dialog may be answered with, the first matching its types winning; after them,
  // the files saved through this answerer, newest first.
  void setFiles(std::vector<std::filesystem::path> files) { files_ = std::move(files); }
  void give(Given given) { given_.push_back(std::move(given)); }
  // Drops the answers not used, and returns how many there were.
  std::size_t dropGiven();
  // The action now running: the entry it belongs to, the toplevel it acts in and the toplevels
  // there were before it. `listWindows` lists the toplevels now.
  void setStep(std::size_t entry, std::string acting, std::vector<std::string> windowsBefore = {}) {
    entry_ = entry;
    acting_ = std::move(acting);
    windowsBefore_ = std::move(windowsBefore);
  }
  void setWindowLister(std::function<std::vector<std::string>()> listWindows) { listWindows_ = std::move(listWindows); }
  const std::vector<Context>& contexts() const { return contexts_; }

  bool askYesNo(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  bool askOkCancel(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void info(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void warning(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  void error(const std::string& title, const std::string& message, const std::string& owner = {}) override;
  std::string openFile(const ui::FileDialogOptions& options) override;
  std::vector<std::string> openFiles(const ui::FileDialogOptions& options) override;
  std::string saveFile(const ui::FileDialogOptions& options) override;
  std::string chooseFolder(const std::string& title, const std::string& initialDir,
                           const std::string& owner = {}) override;
  std::optional<std::string> askString(const std::string& title, const std::string& prompt,
                                       const std::string& initial = {}, const std::string& owner = {}) override;

 private:
  // Queues the given answer for a question of `kind`, or `fallback` when none is given.
  void prepare(const std::string& kind, const std::string& title, Answer fallback);
  void noteAsked();
  std::string firstFile(const ui::FileDialogOptions& options) const;

  ui::Interp& interp_;
  std::filesystem::path scratch_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> saved_;
  std::vector<Given> given_;
  std::vector<Context> contexts_;
  std::size_t entry_ = 0;
  std::string acting_ = ".";
  std::vector<std::string> windowsBefore_;
  std::function<std::vector<std::string>()> listWindows_;
  int made_ = 0;
};

// A follow-up action of an entry, in a window it opened (the input table's steps). Windows are
// found by title (the last opened window of that title); widgets by their label, or by their class
// and order in the window.
struct SweepStep {
  enum class Kind { Press, Type, Choose, Tick, SelectRows, Answer, Write, Pick, AwaitModel };
  Kind kind = Kind::Press;
  std::string window;           // title
  std::string target;           // a button's label; for Type/Choose/SelectRows/Write/Pick the widget's number (0 first)
  std::string value;            // the text to type or choose; for SelectRows the number of rows; for AwaitModel the stop's label
  SweepAnswerer::Given answer;  // Answer only: given before the next press

  static SweepStep press(std::string window, std::string label);
  static SweepStep type(std::string window, int entry, std::string text);
  static SweepStep choose(std::string window, int combobox, std::string value);
  static SweepStep tick(std::string window, std::string label);
  static SweepStep selectRows(std::string window, int list, int rows);
  static SweepStep given(SweepAnswerer::Given given);
  // Replaces the content of the window's text area number `text` (a multi-line Text widget).
  static SweepStep write(std::string window, int text, std::string content);
  // Picks the entry `label` of the menu of the window's menu button number `menubutton`.
  static SweepStep pick(std::string window, int menubutton, std::string label);
  // Presses the button `trigger`, whose model request the sweep's service (Sweep::setModelService),
  // answering slowly, keeps waiting, and checks the window while it waits and after the stop
  // `stop` (liveWaitProblems, model_wait_check.h), typing into the window's first field that takes
  // text; no box or file dialog may come meanwhile or after the stop. Every such window shows the
  // waiting line, a run that sends its requests from workers of its own too.
  static SweepStep awaitModel(std::string window, std::string trigger, std::string stop);
};

inline constexpr std::string_view kWindowRow = "窗口 ";

// A row of the input table: what an entry needs beside the defaults, and what is expected of it.
struct SweepInput {
  // The entry's name, as the sweep names it; "*": every entry; kWindowRow and a title: every window
  // of that title (for the rules about a window).
  std::string entry;
  std::string skip;  // the entry is not run, for this reason
  std::vector<SweepAnswerer::Given> answers;
  std::vector<SweepStep> before;  // done before the click (a choice the entry reads)
  std::vector<SweepStep> steps;   // done after it, in the windows it opened
  std::string refuses;            // an error box is expected: why this export is refused
  // Boxes the design gives another owner than the window that asks: the box's title, and the title
  // of the window that owns it.
  std::map<std::string, std::string> owners;
  std::map<SweepRule, std::string> exempt;  // rules the program's design demands otherwise, and why
  int limitSeconds = 0;  // waits at most this long for the entry's work (never past the sweep's limit)
};

// One entry the program shows and how a click on it is made.
struct SweepEntry {
  std::string name;    // "<menu or bar>/<label>", unique within the sweep
  std::string acting;  // the toplevel whose entry it is
  // Queues the click through the event loop; returns "" or why the click could not be made.
  std::function<std::string()> click;
  bool keep = false;  // the windows and results it opens stay (a preparation step)
};

// What one entry did.
struct SweepRecord {
  std::string name;
  enum class Outcome { Passed, Failed, Skipped } outcome = Outcome::Passed;
  std::string skipReason;
  std::vector<std::string> windows;   // "title WxH" of each window it opened
  std::vector<std::string> boxes;     // "kind title: message (owner, and the window that asked)"
  std::vector<std::string> failures;  // "rule: detail"
  std::vector<std::string> exempted;  // "rule: reason"
  double seconds = 0;
  std::vector<std::string> opened;  // paths of the toplevels it opened that were still open
  std::size_t depth = 1;            // 1 for an entry the program shows, 2 for one run in what it opened, …
  bool clickedMeanwhile = false;    // it kept the window's thread long enough for the replay probe's clicks
  std::size_t modelRequests = 0;    // requests the model service answered while it ran
  std::size_t modelWaits = 0;       // windows its steps checked waiting for a slow model answer
};

class Sweep {
 public:
  Sweep(ui::Interp& interp, SweepAnswerer& answerer, std::string program, std::filesystem::path reportFile);
  ~Sweep();
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;

  void setInputs(const std::vector<SweepInput>& inputs);
  const SweepInput* input(const std::string& entry) const;
  // The program's own progress displays (a drawn bar, a log pane): a text that changes when they move.
  void setProgressProbe(std::function<std::string()> probe) { probe_ = std::move(probe); }
  // The number of requests the model service has answered so far: each entry reports how many it made.
  void setRequestCounter(std::function<std::size_t()> counter) { requests_ = std::move(counter); }
  // The model service the steps that wait for a slow answer (SweepStep::awaitModel) watch.
  void setModelService(FakeChatService* service) { models_ = service; }
  // Brings the program back to where the entries start (tabs, tables) after each entry.
  void setRestore(std::function<void()> restore) { restore_ = std::move(restore); }
  // Called after each entry, before its windows close, with what it opened: the place to run the
  // entries of those windows (nested runs).
  void setAfterEntry(std::function<void(const SweepRecord&)> after) { afterEntry_ = std::move(after); }
  // A sample: only every `step`-th entry runs (with those the input table names); 1 runs them all.
  void setSample(std::size_t step) { sample_ = step == 0 ? 1 : step; }
  // Only the entries whose name holds `text` run (besides the preparation steps); "" runs them all.
  void setFilter(std::string text) { filter_ = std::move(text); }
  // Whether this is a sample (the test command's), not a whole or filtered sweep: entries that only
  // repeat others under harder conditions (a failing model service) are left to the whole sweep.
  bool sampled() const { return sample_ > 1; }
  // The choice of the environment: VELTORA_SWEEP=all runs every entry, VELTORA_SWEEP=<text> the
  // entries whose name holds the text, and without it every `sampleStep`-th entry runs (with those
  // the input table names).
  void chooseFromEnvironment(std::size_t sampleStep);

  // Measures the main window's menu bar, then maximises the window; the bar is checked against that
  // height after each entry. Without a window manager the window does not maximise and the rule is
  // skipped.
  void maximiseMainWindow();
  // Checks the main window as it is shown now (its size and layout), as an entry of its own.
  void checkWindow(const std::string& name, const std::string& window);

  // A run is long when it takes more than this many seconds, in time and in work (CPU time of the
  // process): a machine busy with other work stretches the time, and workers side by side the
  // work, but neither both. Sanitizers slow the work down about threefold.
  static double longRun();

  bool ran(const std::string& name) const { return seen_.count(name) > 0; }
  // Runs an entry once: a name that ran already is left alone. Returns its record.
  const SweepRecord& run(const SweepEntry& entry);

  // Waits until background work has ended and the event loop is quiet (at most the time limit);
  // false when it did not end.
  bool settle(double limitSeconds = 0);
  // Generic clicks through the event loop.
  std::string clickButton(const std::string& widget);
  std::string invokeMenuEntry(const std::string& menu, int index);
  // The entries of `window`'s menu bar, named "<prefix><cascade>/<label>"; each click finds its entry
  // again in the bar as it stands then (bars are rebuilt as tables change).
  std::vector<SweepEntry> menuBarEntries(const std::string& window, const std::string& prefix);
  // The click on the entry `label` of the cascade `cascade` of `window`'s menu bar.
  std::function<std::string()> menuBarClick(const std::string& window, const std::string& cascade,
                                            const std::string& label);
  // The buttons of `frame` (direct children), named "<prefix><label>", acting for `window`.
  std::vector<SweepEntry> buttonEntries(const std::string& frame, const std::string& prefix, const std::string& window);
  // Every button the toplevel `window` shows enabled now, anywhere in it, but those labelled as in
  // `leaveOut`: named "<prefix><label>" (a repeated label gets its number after it), acting for it.
  std::vector<SweepEntry> windowButtonEntries(const std::string& window, const std::string& prefix,
                                              const std::set<std::string>& leaveOut = {});
  // Runs the buttons of the windows an entry opened that are still shown (windowButtonEntries, named
  // "工具窗口 <title>/<label>"), leaving out the buttons its input row's steps pressed.
  void runOpenedWindows(const SweepRecord& record);

  // The toplevel windows that exist (menus left out), in creation order of their paths.
  std::vector<std::string> toplevels() const;
  // The last shown toplevel of that title, or "".
  std::string windowTitled(const std::string& title) const;

  // Closes the report with the closing line and returns it; the failures are in failures().
  std::string finish();
  const std::vector<std::string>& failures() const { return failureLines_; }
  // The closing line and every failure below it, one a line: what a failed sweep test prints.
  std::string summary() const;

 private:
  struct Sample {
    double seconds;
    std::string signature;
    bool busy;
  };
  void record(SweepRecord record);
  void checkWindows(const std::vector<std::string>& windows, SweepRecord& record, std::set<std::string>& checked);
  void checkLayout(const std::string& window, std::vector<std::string>& problems) const;
  void checkLists(const std::string& window, std::vector<std::string>& problems) const;
  // The values rule on the table views `window` shows.
  void checkValues(const std::string& window, std::vector<std::string>& problems) const;
  void checkBoxes(std::size_t from, std::size_t entry, SweepRecord& record);
  void checkMenuBar(SweepRecord& record);
  void checkBoxTexts(std::size_t from, std::size_t entry, SweepRecord& record);
  void checkBoxSizes(std::size_t from, std::size_t entry, SweepRecord& record);
  std::pair<int, int> messageBoxSize(const std::string& message, const std::vector<std::string>& buttons) const;
  // The buttons and entries of `window` out of a user's reach as it is shown now, and the rule run on
  // it at its own size and maximised.
  std::vector<std::string> unreachableControls(const std::string& window) const;
  void checkReach(const std::string& window, SweepRecord& record);
  // The charts of `window` as shown now (`how`: at its own size, maximised).
  void checkCharts(const std::string& window, const std::string& how, SweepRecord& record);
  // Maximises or restores `window` and waits for the window manager; false when its size did not change.
  bool setZoomed(const std::string& window, bool zoomed);
  void checkStacking(const std::vector<std::string>& opened, const std::string& acting, SweepRecord& record);
  // Raises the windows an entry opened above the window that asked, waiting a moment for the window
  // manager.
  void bringForward(const std::vector<std::string>& opened, const std::string& acting);
  void checkProgress(double started, double ended, double work, SweepRecord& record);
  // Records a failure of `rule`, unless the input table exempts it for the entry, for every entry,
  // or for the window `window` it is about.
  void fail(SweepRecord& record, SweepRule rule, const std::string& detail, const std::string& window = {});
  std::string runStep(const SweepStep& step, std::string& acting);
  // The last shown window of that title, waited for up to a minute; "" when none came.
  std::string awaitWindow(const std::string& title);
  // Runs an AwaitModel step: the check's problems fail ModelWait; returns why it could not be made.
  std::string awaitModel(const SweepStep& step, std::string& acting, SweepRecord& record);
  void closeWindows(const std::vector<std::string>& before);
  void sample();
  std::string progressSignature() const;
  bool busyShown() const;
  // A window the running entry opened offers a live stop button ("停止…"): its work runs, whatever
  // thread it runs on.
  bool stopOffered() const;
  int menuBarHeight() const;
  double now() const;

  ui::Interp& interp_;
  SweepAnswerer& answerer_;
  std::string program_;
  std::filesystem::path reportFile_;
  std::ofstream report_;
  std::map<std::string, SweepInput> inputs_;
  std::function<std::string()> probe_;
  std::function<std::size_t()> requests_;
  FakeChatService* models_ = nullptr;
  std::size_t modelWaitsChecked_ = 0, modelWaitsFailed_ = 0;  // windows checked waiting for a slow answer
  std::function<void()> restore_;
  std::function<void(const SweepRecord&)> afterEntry_;
  // The time the sweep has for its whole run, which is its test's time limit too
  // (VELTORA_SWEEP_SECONDS, cmake/Sanitizers.cmake): an entry's work counts as never ending when it
  // has not ended by then, and the entries still to come are left out, so the sweep always closes its
  // report itself, naming where it stopped. The bound is for a program that hangs, not for a slow one.
  double limit_ = 0;
  // Kept back from the limit for closing the report and for the test program's own end.
  static constexpr double kClosingSeconds = 30;
  // The time left to the entries' work.
  double remaining() const;
  std::size_t leftOutForTime_ = 0;  // entries not run because the time had run out
  std::size_t sample_ = 1;
  std::string filter_;
  std::size_t counted_ = 0;  // entries met, for the sample
  std::set<std::string> seen_;
  std::vector<SweepRecord> records_;
  std::vector<std::string> failureLines_;
  std::chrono::steady_clock::time_point start_;

  // What the checks collect while an entry runs.
  std::vector<std::string> errors_;
  std::vector<Sample> samples_;
  double lastSample_ = -1;
  std::string bgerrorCommand_;
  int menuBarNormal_ = 0;  // 0: not measured (no window manager or no bar)
  std::string menuBarNote_;
  std::size_t depth_ = 0;
  std::streambuf* savedErr_ = nullptr;
  std::unique_ptr<std::streambuf> errBuffer_;
  std::unique_ptr<ReplayProbe> replay_;
  std::uint64_t holdsSampled_ = 0;  // the input holds (input_hold.h) counted at the last sample
  std::vector<std::string> windowsBeforeEntry_;  // the toplevels there were when the running entry began
  bool entryRunning_ = false;
  // The screen point of a button of `acting` for the replay rule's click (its middle when it shows none).
  std::pair<int, int> elsewhereIn(const std::string& acting) const;
  // The middle of the window `acting` (the main window when it is gone) on the screen.
  std::pair<int, int> middleOf(const std::string& acting) const;
};

// The exports the sweep loads: the generator's export of `kind` (with the quality tool's columns),
// widened to what national exports hold: 20-digit report codes, a long narrative in some rows, report
// dates over four years, and for drugs the causality of each level of review (评价状态, 县评价, 市评价,
// 省评价, 国家评价). Deterministic.
table::Table sweepExport(ExportKind kind, std::size_t rows, uint64_t seed);

// The rows of the exports a sweep loads: a few thousand, as a small unit's export of a year.
inline constexpr std::size_t kSweepRows = 3000;
// The test command runs every fourth entry (and every entry the input table names); scripts/sweep
// runs them all (Sweep::chooseFromEnvironment).
inline constexpr std::size_t kSweepSample = 4;

// A device and a drug export of kSweepRows rows (seeds `seed` and `seed` + 1), written as workbooks
// into `folder` under the names a user's downloads have.
struct SweepExports {
  std::filesystem::path deviceFile, drugFile;
  table::Table device, drug;
};
SweepExports writeSweepExports(const std::filesystem::path& folder, uint64_t seed);

// Adds the row of `entry` to an input table and returns it, to be filled.
SweepInput& inputRow(std::vector<SweepInput>& rows, std::string entry);

// What every sweep test starts from: a scratch folder with the exports (writeSweepExports, `seed`),
// a chat-completion service that answers every model-assisted tool (FakeChatService::toolAnswer),
// an interpreter whose dialogs the answerer takes, the desktop's file manager and browser replaced
// by a recorder of what they were asked to open, and the sweep of `program`, writing its report
// `<program>-sweep.txt` and the program's console `<program>-console.txt` into the folder
// $VELTORA_SWEEP_REPORTS names, else `folder`; the sweep chooses its entries from the environment.
// The dialogs service and the opener are put back when it goes.
struct SweepSession {
  SweepSession(const std::string& program, const std::filesystem::path& folder, uint64_t seed);
  ~SweepSession();
  SweepSession(const SweepSession&) = delete;
  SweepSession& operator=(const SweepSession&) = delete;

  // Points the default model lists of the work (or configuration) folder `folder` at the service, as
  // a user does: models.cfg with its three endpoints; the first tool that needs tok.xml writes it.
  void pointModelsAt(const std::filesystem::path& folder) const;

  TempFolder scratch;
  SweepExports exports;
  FakeChatService models;
  ui::Interp interp;
  std::shared_ptr<SweepAnswerer> answerer;
  std::shared_ptr<ui::Dialogs> previousDialogs;
  platform::RecordingDesktopOpener opener;
  Sweep sweep;
  std::ofstream console;
};

}  // namespace veltora::testing
