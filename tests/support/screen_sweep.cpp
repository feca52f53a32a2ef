/*
 * Drives a Tk program through its menu entries and buttons as a user would, and notes for each
 * entry which of the sweep's rules it broke. Sweep::run leads: it makes the click, settle() pumps
 * the event loop until the work has ended, and the check methods turn windows, boxes, samples and
 * collected errors into a SweepRecord. SweepAnswerer answers the dialogs from queued answers or a
 * fallback and keeps one context per question, in step with the list of asked boxes. A hook after
 * an entry may run further entries, so run() keeps an entry number and a depth and puts the outer
 * entry's watch state back.
 */
#include "tests/support/screen_sweep.h"

#include <tcl.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <thread>

#include "core/platform/paths.h"
#include "core/ui/input_hold.h"
#include "core/ui/tasks.h"
#include "tests/support/cut_cells.h"
#include "tests/support/model_wait_check.h"
#include "tests/support/chart_check.h"
#include "tests/support/replay_probe.h"

namespace veltora::testing {

namespace fs = std::filesystem;
using ui::Obj;

// The name stands in front of a failure's or an exemption's text in fail(). The switch has no
// default, so a compiler that warns about unhandled enumerators points at a rule added without a
// name; "?" is reached only by a value none of the cases names.
const char* sweepRuleName(SweepRule rule) {
  switch (rule) {
    case SweepRule::Click:
      return "click";
    case SweepRule::Errors:
      return "errors";
    case SweepRule::ErrorBox:
      return "error box";
    case SweepRule::Inside:
      return "inside the window";
    case SweepRule::Screen:
      return "window larger than the screen";
    case SweepRule::Lists:
      return "list rows shown";
    case SweepRule::Owner:
      return "box owner";
    case SweepRule::MenuBar:
      return "menu bar height";
    case SweepRule::Progress:
      return "progress shown";
    case SweepRule::Finish:
      return "finishes";
    case SweepRule::Chinese:
      return "box text in Chinese";
    case SweepRule::Stacking:
      return "window stacking";
    case SweepRule::Replay:
      return "input made meanwhile";
    case SweepRule::Reach:
      return "within reach on the screen";
    case SweepRule::BoxSize:
      return "box fits the screen";
    case SweepRule::Values:
      return "values shown whole";
    case SweepRule::ModelWait:
      return "live while the model answers";
    case SweepRule::Charts:
      return "charts shown whole";
  }
  return "?";
}

// Rules out an English opening first, then walks the UTF-8 text up to the end of its first
// sentence and wants one ideograph before that end. With afterColon only the part behind the first
// colon is judged: "保存失败：Permission denied" leaves "Permission denied", ten letters, a blank and
// another letter, so the result is false.
bool startsWithChineseSentence(const std::string& text, bool afterColon) {
  std::string rest = text;
  if (afterColon) {
    // npos is the largest std::size_t, so std::min gives the colon that comes first, or the only
    // one there is; npos is left only when the text has neither kind.
    const std::size_t ascii = rest.find(':'), wide = rest.find("\xEF\xBC\x9A");  // "："
    const std::size_t colon = std::min(ascii, wide);
    // The full-width colon is three bytes of UTF-8, the ASCII one a single byte. Skipping too few
    // would leave stray continuation bytes at the start of the rest.
    if (colon != std::string::npos) rest = rest.substr(colon + (colon == wide ? 3 : 1));
  }
  // Leading blanks, ASCII and the ideographic space.
  for (;;) {
    // The ideographic space is three bytes long, so it is compared as a string and not as a
    // character; the loop goes round again after each find because both kinds may be mixed.
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\n' || rest[0] == '\t' || rest[0] == '\r')) {
      rest.erase(0, 1);
    } else if (rest.rfind("\xE3\x80\x80", 0) == 0) {
      rest.erase(0, 3);
    } else {
      break;
    }
  }
  // Nothing but blanks, or nothing behind the colon, gives no sentence to object to and counts as
  // passed.
  if (rest.empty()) return true;
  // English words first: "Permission denied", "File \"…\" does not exist", "no such table: …".
  std::size_t letters = 0;
  while (letters < rest.size() && std::isalpha(static_cast<unsigned char>(rest[letters]))) ++letters;
  // A Latin word alone is no English opening, since a Chinese sentence may begin with a product or
  // format name: in "Excel 文件已保存" the five letters are followed by a blank and then by the first
  // byte of "文", neither a letter nor a quote, and the scan below decides. At least two letters
  // are asked for, so a single-letter label does not count as a word.
  if (letters >= 2 && letters + 1 < rest.size() && rest[letters] == ' ') {
    const char next = rest[letters + 1];
    if (std::isalpha(static_cast<unsigned char>(next)) || next == '"' || next == '\'') return false;
  }
  // A text of one bare word, such as "Timeout", has no blank after it for the test above to see,
  // so it is turned down here.
  if (letters >= 2 && letters == rest.size()) return false;
  // The first sentence holds Chinese characters (CJK ideographs, U+3400–U+9FFF).
  for (std::size_t at = 0; at < rest.size();) {
    const unsigned char lead = static_cast<unsigned char>(rest[at]);
    if (lead == '\n' || lead == '!' || lead == '?') return false;
    // A full stop ends the sentence only before a blank, a line break or the end of the text. The
    // dot of "a.xlsx 已保存" is followed by "x", so the scan goes on and finds "已".
    if (lead == '.' && (at + 1 == rest.size() || rest[at + 1] == ' ' || rest[at + 1] == '\n')) return false;
    if (lead >= 0xE0 && lead < 0xF0 && at + 2 < rest.size()) {
      // Puts the code point together from a three-byte sequence: four bits of the lead byte, then
      // six bits of each of the other two. "述" is E8 BF B0, which gives 0x8000 + 0xFC0 + 0x30 =
      // 0x8FF0, inside the range below.
      const unsigned code = (lead & 0x0Fu) << 12 | (static_cast<unsigned char>(rest[at + 1]) & 0x3Fu) << 6 |
                            (static_cast<unsigned char>(rest[at + 2]) & 0x3Fu);
      if (code >= 0x3400 && code <= 0x9FFF) return true;
      // These marks lie outside the ideograph range, so they have to be named on their own;
      // meeting one before any ideograph means the first sentence held none.
      if (code == 0x3002 || code == 0xFF01 || code == 0xFF1F) return false;  // "。", "！", "？"
      at += 3;
      continue;
    }
    // The lead byte tells how many bytes the character takes. A character cut short at the end of
    // the text moves `at` beyond the size, which the loop's condition takes as the end.
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return false;
}

namespace {

// Samples the progress display at every `update` while an entry runs (a redraw, as at the programs'
// progress points), by an interpreter trace of its own: the interpreter refuses execution traces,
// whose scripts Tcl runs with its checks held off. Sampled as the redraw starts, when what it draws
// is set.
class UpdateSampling {
 public:
  // Looks the command up once and keeps its token, so that each traced call costs one pointer
  // comparison. Level 0 traces commands at any nesting depth, and the flag lets Tcl go on
  // compiling its built-in commands inline, which `update` is not. The trace is declared last
  // among the members and so made last, when the sample function it may call is already in place.
  UpdateSampling(ui::Interp& interp, std::function<void()> sample)
      : interp_(interp.raw()), update_(Tcl_FindCommand(interp_, "::update", nullptr, TCL_GLOBAL_ONLY)),
        sample_(std::move(sample)),
        trace_(Tcl_CreateObjTrace(interp_, 0, TCL_ALLOW_INLINE_COMPILATION, &UpdateSampling::seen, this, nullptr)) {}
  // Tcl holds `this` as the trace's client data, so the trace has to go before the object does. A
  // copy would delete the same trace twice, hence no copying.
  ~UpdateSampling() { Tcl_DeleteTrace(interp_, trace_); }
  UpdateSampling(const UpdateSampling&) = delete;
  UpdateSampling& operator=(const UpdateSampling&) = delete;

 private:
  // Called before the traced command runs; TCL_OK lets it go ahead. The frames above belong to
  // Tcl, which is C code that an exception must not pass through: Sweep::sample, the function
  // given here, catches std::exception itself.
  static int seen(ClientData data, Tcl_Interp*, int, const char*, Tcl_Command command, int, Tcl_Obj* const[]) {
    auto* self = static_cast<UpdateSampling*>(data);
    if (command == self->update_) self->sample_();
    return TCL_OK;
  }

  Tcl_Interp* interp_;
  Tcl_Command update_;
  std::function<void()> sample_;
  Tcl_Trace trace_;
};

// Standard error while a sweep runs: background tasks report their failures there, from any thread.
class LockedBuffer : public std::streambuf {
 public:
  // Swaps the text out under the lock, so the buffer starts empty for the next entry and a thread
  // that writes waits only for the exchange.
  std::string take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(text_);
    return out;
  }

 protected:
  // The class sets up no buffer of its own for the stream, so a character written singly arrives
  // here. Returning the character instead of eof tells the stream that it was taken.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      std::lock_guard<std::mutex> lock(mutex_);
      text_.push_back(static_cast<char>(c));
    }
    return c;
  }
  // Takes a whole piece under one lock, so the output of two threads can mix between calls but not
  // inside one. Returning n reports that all of it was stored.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string oneLine(std::string text, std::size_t most = 160) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (text.size() > most) {
    // `most` counts bytes, and the cut must not fall inside a character. For sixty times "述" (180
    // bytes) and 160, byte 160 is a continuation byte, so the cut moves back to 159 and leaves 53
    // whole characters before the ellipsis.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "…";
  }
  return text;
}

// Only blanks are taken off, at both ends. Labels found on widgets and labels named in the input
// table both pass through here before they are compared, so padding in a button's text does not
// matter.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The extension a save dialog proposes: its default extension, else the first pattern's.
std::string proposedExtension(const ui::FileDialogOptions& options) {
  std::string extension = options.defaultExtension;
  // The extension of the proposed name comes between the dialog's default and its patterns, so a
  // proposal such as "结果.csv" keeps its kind even when the first pattern is another one.
  if (extension.empty() && !options.initialFile.empty()) extension = fs::path(options.initialFile).extension().string();
  if (extension.empty()) {
    for (const ui::FileType& type : options.fileTypes) {
      for (const std::string& pattern : type.patterns) {
        if (pattern.size() > 2 && pattern.rfind("*.", 0) == 0) {
          extension = pattern.substr(1);
          break;
        }
      }
      if (!extension.empty()) break;
    }
  }
  // A default extension may be given without its dot; "xlsx" becomes ".xlsx" so that it can be put
  // straight behind the stem.
  if (!extension.empty() && extension[0] != '.') extension = "." + extension;
  return extension;
}

// Both sides are compared in lower case, so "A.XLSX" fits "*.xlsx". A dialog without file types
// takes any file, while types that name nothing but all files match none here, and firstFile()
// then looks further.
bool matchesTypes(const fs::path& file, const ui::FileDialogOptions& options) {
  if (options.fileTypes.empty()) return true;
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
  for (const ui::FileType& type : options.fileTypes) {
    for (std::string pattern : type.patterns) {
      std::transform(pattern.begin(), pattern.end(), pattern.begin(), ::tolower);
      if (pattern == "*" || pattern == "*.*") continue;  // "all files" is the last resort, not a kind
      // "*.xlsx", and ".xlsx" as Tk takes it too.
      if (pattern.size() > 1 && pattern[0] == '*' && pattern.substr(1) == extension) return true;
      if (pattern.size() > 1 && pattern[0] == '.' && pattern == extension) return true;
    }
  }
  return false;
}

}  // namespace

// ------------------------------------------------------------------------------------ answerer

SweepAnswerer::SweepAnswerer(ui::Interp& interp, fs::path scratch) : interp_(interp), scratch_(std::move(scratch)) {
  // saveFile() only makes up a path below "saved" and leaves writing to the program, so the folder
  // has to be there beforehand.
  fs::create_directories(scratch_ / "saved");
  fs::create_directories(scratch_ / "folders");
}

// run() calls this at the end of an entry: answers nobody asked for must not be given to a later
// entry's dialogs, and the count lets the report mention them.
std::size_t SweepAnswerer::dropGiven() {
  const std::size_t left = given_.size();
  given_.clear();
  return left;
}

// Queues exactly one answer just before the ScriptedDialogs call that takes it. The first given
// answer of the right kind whose title part fits wins and is used up, so two answers of one kind
// serve two questions in the order they were given; an empty title part fits any title. Without a
// match the fallback is queued.
void SweepAnswerer::prepare(const std::string& kind, const std::string& title, Answer fallback) {
  for (auto it = given_.begin(); it != given_.end(); ++it) {
    if (it->kind == kind && (it->titleHas.empty() || title.find(it->titleHas) != std::string::npos)) {
      answer(it->answer);
      given_.erase(it);
      return;
    }
  }
  answer(std::move(fallback));
}

// Runs after the ScriptedDialogs call, which has added the question to asked(), and adds one
// context. contexts_[i] therefore describes asked()[i], and the box checks walk both lists with
// one index; an override that left this out would shift every later pair.
void SweepAnswerer::noteAsked() {
  Context context;
  context.entry = entry_;
  context.acting = acting_;
  context.actingExists = interp_.windowExists(acting_);
  if (!context.actingExists) {
    // The asking window may have closed itself first. Its heir is the nearest ancestor still
    // there, found by cutting the path at its last dot: ".a.b.c" leads to ".a.b", then ".a", and
    // then, where the dot stands at the front, to the main window ".".
    std::string heir = acting_;
    while (heir != "." && !interp_.windowExists(heir)) {
      const std::size_t cut = heir.rfind('.');
      heir = cut == 0 || cut == std::string::npos ? "." : heir.substr(0, cut);
    }
    context.actingHeir = heir;
  }
  // A window counts as new when it was not in the list handed to setStep(), so that list has to be
  // taken before the action that may open windows.
  if (listWindows_) {
    for (const std::string& window : listWindows_())
      if (std::find(windowsBefore_.begin(), windowsBefore_.end(), window) == windowsBefore_.end())
        context.newWindows.push_back(window);
  }
  // An empty owner means that the service recorded none, and the owner checks are then left out
  // for this box. Existence is asked before `winfo viewable`, which raises an error for a path
  // that is gone.
  if (const std::string& owner = ScriptedDialogs::asked().back().owner; !owner.empty()) {
    context.ownerRecorded = true;
    context.ownerName = owner;
    context.ownerShown =
        interp_.windowExists(context.ownerName) && interp_.call({"winfo", "viewable", context.ownerName}).toBool();
  }
  context.shown = interp_.shownWindow();
  contexts_.push_back(std::move(context));
}

// The pattern the other questions follow too: queue an answer, let ScriptedDialogs record the
// question and take it, then note the context. Yes is the fallback, so the sweep goes on into the
// action a question guards instead of turning back.
bool SweepAnswerer::askYesNo(const std::string& title, const std::string& message, const std::string& owner) {
  prepare("yesno", title, true);
  const bool result = ScriptedDialogs::askYesNo(title, message, owner);
  noteAsked();
  return result;
}

bool SweepAnswerer::askOkCancel(const std::string& title, const std::string& message, const std::string& owner) {
  prepare("okcancel", title, true);
  const bool result = ScriptedDialogs::askOkCancel(title, message, owner);
  noteAsked();
  return result;
}

// A plain message takes no answer, so nothing is queued here or in the two methods below; an
// answer queued for it would be left over for the next question.
void SweepAnswerer::info(const std::string& title, const std::string& message, const std::string& owner) {
  ScriptedDialogs::info(title, message, owner);
  noteAsked();
}

void SweepAnswerer::warning(const std::string& title, const std::string& message, const std::string& owner) {
  ScriptedDialogs::warning(title, message, owner);
  noteAsked();
}

void SweepAnswerer::error(const std::string& title, const std::string& message, const std::string& owner) {
  ScriptedDialogs::error(title, message, owner);
  noteAsked();
}

// The files handed to the answerer come first, then those the program saved itself, the newest
// first. A saved path is only a proposal until the program has written it, hence the test for a
// regular file. An empty result means that nothing fits, which openFiles() turns into an empty
// selection.
std::string SweepAnswerer::firstFile(const ui::FileDialogOptions& options) const {
  for (const fs::path& file : files_) {
    if (fs::is_regular_file(file) && matchesTypes(file, options)) return platform::pathToUtf8(file);
  }
  for (auto file = saved_.rbegin(); file != saved_.rend(); ++file) {
    if (fs::is_regular_file(*file) && matchesTypes(*file, options)) return platform::pathToUtf8(*file);
  }
  return {};
}

std::string SweepAnswerer::openFile(const ui::FileDialogOptions& options) {
  prepare("open", options.title, firstFile(options));
  const std::string result = ScriptedDialogs::openFile(options);
  noteAsked();
  return result;
}

std::vector<std::string> SweepAnswerer::openFiles(const ui::FileDialogOptions& options) {
  const std::string first = firstFile(options);
  prepare("openmany", options.title, first.empty() ? std::vector<std::string>{} : std::vector<std::string>{first});
  const std::vector<std::string> result = ScriptedDialogs::openFiles(options);
  noteAsked();
  return result;
}

std::string SweepAnswerer::saveFile(const ui::FileDialogOptions& options) {
  std::string stem = options.initialFile.empty() ? std::string("文件") : fs::path(options.initialFile).stem().string();
  // The running number keeps two saves under one proposed name apart: "结果.xlsx" asked twice gives
  // "1-结果.xlsx" and then "2-结果.xlsx". chooseFolder() counts with the same number.
  const fs::path file = scratch_ / "saved" / (std::to_string(++made_) + "-" + stem + proposedExtension(options));
  prepare("save", options.title, platform::pathToUtf8(file));
  const std::string result = ScriptedDialogs::saveFile(options);
  noteAsked();
  // What is remembered is the path the dialog returned, not the one proposed, since an answer of
  // the input table may have replaced it; an empty path stands for a dialog that was cancelled.
  if (!result.empty()) saved_.push_back(platform::pathFromUtf8(result));
  return result;
}

std::string SweepAnswerer::chooseFolder(const std::string& title, const std::string& initialDir,
                                        const std::string& owner) {
  // Each question gets a new, empty folder that exists before the answer goes out, so what one
  // entry writes does not mix with another's files.
  const fs::path folder = scratch_ / "folders" / std::to_string(++made_);
  fs::create_directories(folder);
  prepare("folder", title, platform::pathToUtf8(folder));
  const std::string result = ScriptedDialogs::chooseFolder(title, initialDir, owner);
  noteAsked();
  return result;
}

std::optional<std::string> SweepAnswerer::askString(const std::string& title, const std::string& prompt,
                                                    const std::string& initial, const std::string& owner) {
  // Keeps the text the field already shows, as a user does who just confirms; an empty field gets
  // a word, so that the action has something to work with.
  prepare("string", title, initial.empty() ? std::string("测试") : initial);
  const std::optional<std::string> result = ScriptedDialogs::askString(title, prompt, initial, owner);
  noteAsked();
  return result;
}

// ------------------------------------------------------------------------------------ steps

SweepStep SweepStep::press(std::string window, std::string label) {
  return {Kind::Press, std::move(window), std::move(label), {}, {}};
}
// The number of the field travels as text in the step's target, and runStep() turns it back. It
// counts from 0 among the shown widgets of the fitting classes, in the order descendants() lists
// them.
SweepStep SweepStep::type(std::string window, int entry, std::string text) {
  return {Kind::Type, std::move(window), std::to_string(entry), std::move(text), {}};
}
SweepStep SweepStep::choose(std::string window, int combobox, std::string value) {
  return {Kind::Choose, std::move(window), std::to_string(combobox), std::move(value), {}};
}
SweepStep SweepStep::tick(std::string window, std::string label) {
  return {Kind::Tick, std::move(window), std::move(label), {}, {}};
}
// Both numbers travel as text: the list's position in the target, how many of its first rows to
// select in the value.
SweepStep SweepStep::selectRows(std::string window, int list, int rows) {
  return {Kind::SelectRows, std::move(window), std::to_string(list), std::to_string(rows), {}};
}
SweepStep SweepStep::write(std::string window, int text, std::string content) {
  return {Kind::Write, std::move(window), std::to_string(text), std::move(content), {}};
}
SweepStep SweepStep::pick(std::string window, int menubutton, std::string label) {
  return {Kind::Pick, std::move(window), std::to_string(menubutton), std::move(label), {}};
}
// Here the target is the label of the button that sends the request and the value the label of the
// button that stops it.
SweepStep SweepStep::awaitModel(std::string window, std::string trigger, std::string stop) {
  return {Kind::AwaitModel, std::move(window), std::move(trigger), std::move(stop), {}};
}
// No window is named, because runStep() queues the answer before it looks for one. Such a step has
// to stand before the step whose dialog it answers.
SweepStep SweepStep::given(SweepAnswerer::Given given) {
  SweepStep step;
  step.kind = Kind::Answer;
  step.answer = std::move(given);
  return step;
}

// ------------------------------------------------------------------------------------ sweep

namespace {

// Every widget of a toplevel, parents before children, other toplevels and menus left out.
void descendants(ui::Interp& interp, const std::string& path, std::vector<std::string>& out) {
  for (const std::string& child : interp.call({"winfo", "children", path}).strings()) {
    const std::string kind = interp.call({"winfo", "class", child}).str();
    // Leaves out the whole branch below such a child, not just the child. placedIn() relies on the
    // order made here: a parent is listed before what it holds.
    if (kind == "Toplevel" || kind == "Menu") continue;
    out.push_back(child);
    descendants(interp, child, out);
  }
}

// Tk lets a toplevel hang below any widget, so the walk goes on under plain widgets and under
// toplevels alike. A parent comes before its children, an order closeWindows() turns round.
void toplevelsBelow(ui::Interp& interp, const std::string& path, std::vector<std::string>& out) {
  for (const std::string& child : interp.call({"winfo", "children", path}).strings()) {
    const std::string kind = interp.call({"winfo", "class", child}).str();
    if (kind == "Menu") continue;
    if (kind == "Toplevel") out.push_back(child);
    toplevelsBelow(interp, child, out);
  }
}

int integerOf(ui::Interp& interp, std::initializer_list<Obj> words) {
  return static_cast<int>(interp.call(words).toInt());
}

std::string widgetLabel(ui::Interp& interp, const std::string& path) {
  const std::string kind = interp.call({"winfo", "class", path}).str();
  std::string text;
  // Not every widget class has a -text option, so it is tried before it is read. The result is the
  // class with the text, as in TButton "保存", or the class with the path when there is no text.
  if (interp.tryCall({path, "cget", "-text"})) text = interp.call({path, "cget", "-text"}).str();
  return text.empty() ? kind + " " + path : kind + " \"" + oneLine(text, 40) + "\"";
}

struct Rect {
  int x, y, w, h;
  // Edges that touch still count as inside, so a widget that fills its parent exactly passes.
  bool inside(const Rect& clip) const {
    return x >= clip.x && y >= clip.y && x + w <= clip.x + clip.w && y + h <= clip.y + clip.h;
  }
  // The overlap of two rectangles: {0,0,100,50} and {80,10,50,20} give left 80, top 10, right 100,
  // bottom 30, so {80,10,20,20}. Rectangles that do not meet get a width or height of 0 instead of
  // a negative one.
  Rect meet(const Rect& other) const {
    const int left = std::max(x, other.x), top = std::max(y, other.y);
    const int right = std::min(x + w, other.x + other.w), bottom = std::min(y + h, other.y + other.h);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
  }
  std::string text() const {
    return std::to_string(w) + "×" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
  }
};

// CPU seconds of the whole process (every thread).
double processSeconds() {
  // Measured next to the wall clock so that checkProgress() can tell work from waiting. It sums
  // the threads, so with several of them at work it can grow faster than real time.
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

// How many seconds an action may work before checkProgress() asks for a sign of it. Code built
// with the address sanitizer runs slower, so the bar is higher there.
double Sweep::longRun() {
#if defined(__SANITIZE_ADDRESS__)
  return 3.0;
#else
  return 1.0;
#endif
}

Sweep::Sweep(ui::Interp& interp, SweepAnswerer& answerer, std::string program, fs::path reportFile)
    : interp_(interp), answerer_(answerer), program_(std::move(program)), reportFile_(std::move(reportFile)) {
  // now() counts from this moment, so what follows in the constructor already uses up some of the
  // sweep's time.
  start_ = std::chrono::steady_clock::now();
  limit_ = VELTORA_SWEEP_SECONDS;
  fs::create_directories(reportFile_.parent_path());
  report_.open(reportFile_, std::ios::trunc);
  report_ << "screen sweep of " << program_ << " on a " << interp_.call({"winfo", "screenwidth", "."}).str() << "×"
          << interp_.call({"winfo", "screenheight", "."}).str() << " screen\n";
  // Failures gather in errors_ from two sides: callbacks written in C++ come through this handler,
  // errors in Tcl's own background processing through the bgerror command below. run() empties the
  // list at the start of an entry and turns what has come into failures at its end.
  interp_.setErrorHandler([this](const std::string& message) { errors_.push_back("callback: " + message); });
  bgerrorCommand_ = interp_.command("", [this](const ui::CallbackArgs& args) {
    errors_.push_back("background error: " + (args.empty() ? std::string() : args[0]));
    return std::string();
  });
  // The empty path names the interpreter itself, so the command becomes its own background error
  // handler.
  interp_.call({"interp", "bgerror", "", bgerrorCommand_});
  answerer_.setWindowLister([this] { return toplevels(); });
  auto buffer = std::make_unique<LockedBuffer>();
  // The stream keeps the buffer's address; moving the unique_ptr afterwards hands over the
  // ownership and leaves the object where it is, so the pointer stays good.
  savedErr_ = std::cerr.rdbuf(buffer.get());
  errBuffer_ = std::move(buffer);
  replay_ = std::make_unique<ReplayProbe>(interp_);
}

// Members are destroyed after this body, so std::cerr must have its own buffer back first, or
// later output would go to a destroyed one. The window lister holds `this` and the answerer is
// only referred to, so it is taken out as well.
Sweep::~Sweep() {
  std::cerr.rdbuf(savedErr_);
  answerer_.setWindowLister({});
}

void Sweep::setInputs(const std::vector<SweepInput>& inputs) {
  // Rows are kept by entry name; of two rows with one name the later replaces the earlier whole,
  // it does not add to it.
  for (const SweepInput& input : inputs) inputs_[input.entry] = input;
}

const SweepInput* Sweep::input(const std::string& entry) const {
  const auto found = inputs_.find(entry);
  return found == inputs_.end() ? nullptr : &found->second;
}

// Holds back kClosingSeconds for the end of the sweep and stops at 0. The value serves as a time
// limit in settle() and run() and tells run() when to start no further entry.
double Sweep::remaining() const { return std::max(0.0, limit_ - kClosingSeconds - now()); }

double Sweep::now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

std::vector<std::string> Sweep::toplevels() const {
  std::vector<std::string> out{"."};
  toplevelsBelow(interp_, ".", out);
  return out;
}

// Only shown windows count, so a withdrawn one with the same title is passed over. When several
// fit, the last in toplevels() order wins; an empty string means that there is none, which
// awaitWindow() takes as a reason to go on waiting.
std::string Sweep::windowTitled(const std::string& title) const {
  std::string found;
  for (const std::string& top : toplevels()) {
    if (interp_.call({"wm", "title", top}).str() == title && interp_.call({"winfo", "viewable", top}).toBool())
      found = top;
  }
  return found;
}

// Tk on X11 shows a window's menu through a child managed by "menubar", so the height is read
// there and not from the menu named in -menu. Without a menu bar the result is 0.
int Sweep::menuBarHeight() const {
  int height = 0;
  for (const std::string& child : interp_.call({"winfo", "children", "."}).strings()) {
    if (interp_.call({"winfo", "manager", child}).str() == "menubar")
      height = std::max(height, integerOf(interp_, {"winfo", "height", child}));
  }
  return height;
}

// Takes the reference for checkMenuBar(): the bar's height before the window is maximised. Only if
// the window really grew is the height kept in menuBarNormal_; in the other cases that stays as it
// was and menuBarNote_ tells the report why the rule is not checked.
void Sweep::maximiseMainWindow() {
  interp_.call({"update"});
  const int normal = menuBarHeight();
  const int before = integerOf(interp_, {"winfo", "width", "."});
  interp_.call({"wm", "attributes", ".", "-zoomed", 1});
  // The window manager answers in its own time, so it gets forty rounds of 10 ms, at least 0.4 s,
  // with events handled in between; without handling them the new size would not reach Tk.
  for (int i = 0; i < 40; ++i) {
    interp_.processPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  interp_.call({"update"});
  const bool zoomed = interp_.call({"wm", "attributes", ".", "-zoomed"}).toBool();
  const int after = integerOf(interp_, {"winfo", "width", "."});
  // Both signs are needed: the attribute has to read as set and the width has to have changed. A
  // height of 1 or less below means that no bar was laid out yet, as Tk gives a window that was
  // never placed a size of 1.
  if (!zoomed || after == before) {
    menuBarNote_ = "no window manager maximised the main window";
  } else if (normal <= 1) {
    menuBarNote_ = "the main window has no menu bar yet";
  } else {
    menuBarNormal_ = normal;
  }
  report_ << "menu bar: "
          << (menuBarNormal_ ? std::to_string(menuBarNormal_) + " px high, checked with the window maximised"
                             : menuBarNote_)
          << "\n";
}

// One text for everything that shows progress at this moment: ".w.bar=40;.x.bar=3;" and, if a
// probe is set, "|" with its text behind. checkProgress() takes it apart by the same three marks,
// so a change of the format has to be made in both.
std::string Sweep::progressSignature() const {
  std::string signature;
  std::vector<std::string> widgets;
  for (const std::string& top : toplevels()) {
    if (!interp_.call({"winfo", "viewable", top}).toBool()) continue;
    widgets.clear();
    descendants(interp_, top, widgets);
    for (const std::string& widget : widgets) {
      if (interp_.call({"winfo", "class", widget}).str() != "TProgressbar") continue;
      // A bar that is not placed (or sits in a hidden part of the window) shows nothing.
      if (!interp_.call({"winfo", "viewable", widget}).toBool()) continue;
      signature += widget + "=" + interp_.call({widget, "cget", "-value"}).str() + ";";
    }
  }
  if (probe_) signature += "|" + probe_();
  return signature;
}

// Either sign will do: a window held by `tk busy`, or a toplevel whose cursor is a watch or a
// clock. The cursor is tried first, because reading an option a window lacks raises an error.
bool Sweep::busyShown() const {
  if (!interp_.call({"tk", "busy", "current"}).strings().empty()) return true;
  for (const std::string& top : toplevels()) {
    std::string cursor;
    if (interp_.tryCall({top, "cget", "-cursor"})) cursor = interp_.call({top, "cget", "-cursor"}).str();
    if (cursor == "watch" || cursor == "clock") return true;
  }
  return false;
}

void Sweep::sample() {
  const double t = now();
  // Both the `update` trace and the waiting loops call this, often in quick succession, so samples
  // lie at least 0.05 s apart. A negative lastSample_, which run() sets, lets the next one through
  // at once.
  if (lastSample_ >= 0 && t - lastSample_ < 0.05) return;
  lastSample_ = t;
  try {
    // A command that kept the window's thread for long showed the watch meanwhile (input_hold.h).
    const std::uint64_t holds = ui::inputHoldCount();
    // Compares the count with that of the sample before, so a hold that began and ended between
    // two samples still makes this one busy.
    const bool held = holds != holdsSampled_;
    holdsSampled_ = holds;
    samples_.push_back({t, progressSignature(), busyShown() || held});
  } catch (const std::exception&) {
    // A window going away while it is read: the next sample reads it again.
  }
}

// Pumps events until the program has been quiet for 0.3 s and then returns true; false means that
// the limit passed first. A limit of 0 or less stands for whatever time the sweep has left. If the
// last work ended at 2.0 s, the first round after 2.3 s returns.
bool Sweep::settle(double limitSeconds) {
  const double limit = limitSeconds > 0 ? std::min(limitSeconds, remaining()) : remaining();
  const double begin = now();
  double quietSince = begin;
  for (;;) {
    const double before = now();
    // The probe is told exactly when the event loop has the thread. The checks and the sleep of
    // this loop lie outside the pair, so they are not taken for work of the program.
    replay_->pumping(true);
    interp_.processPendingEvents();
    replay_->pumping(false);
    const double t = now();
    sample();
    // A modal dialog that holds the input grab waits for the user: the work behind it (a worker
    // waiting for the dialog's answer) does not end before the user answers.
    const bool waitingForUser = !interp_.call({"grab", "current"}).strings().empty();
    // Two things count as work: a background task, unless a dialog with the input grab is waiting
    // for the user, and a round of events that took more than 0.05 s. Each sets the start of the
    // quiet time anew.
    if ((ui::runningBackgroundTasks() > 0 && !waitingForUser) || t - before > 0.05) quietSince = t;
    // A run on a thread of its own shows that it runs by the stop it offers.
    if (t - quietSince > 0.3 && !waitingForUser && stopOffered()) quietSince = t;
    // Quiet is tested before the limit, so work that ends just in time still counts as finished.
    // run() subtracts these 0.3 s again when it notes the end, so the two numbers belong together.
    if (t - quietSince > 0.3) return true;
    if (t - begin > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// True while a window opened by the current entry shows an enabled button whose text begins with
// "停止". Windows that were open before do not count, since their stop belongs to something else,
// and outside an entry the answer is false. It walks all widgets of the new windows, and settle()
// asks only after 0.3 s of quiet.
bool Sweep::stopOffered() const {
  if (!entryRunning_) return false;
  std::vector<std::string> widgets;
  for (const std::string& top : toplevels()) {
    if (contains(windowsBeforeEntry_, top) || !interp_.call({"winfo", "viewable", top}).toBool()) continue;
    widgets.clear();
    descendants(interp_, top, widgets);
    for (const std::string& widget : widgets) {
      const std::string kind = interp_.call({"winfo", "class", widget}).str();
      if (kind != "Button" && kind != "TButton") continue;
      if (interp_.call({widget, "cget", "-text"}).str().rfind("停止", 0) != 0) continue;
      if (interp_.call({widget, "cget", "-state"}).str() == "disabled") continue;
      if (interp_.call({"winfo", "viewable", widget}).toBool()) return true;
    }
  }
  return false;
}

// Returns an empty text when the click was sent and otherwise the reason why a user could not make
// it. The events are only queued, so the button's command has not run on return; the caller has to
// pump the event loop, as settle() does.
std::string Sweep::clickButton(const std::string& widget) {
  if (!interp_.windowExists(widget)) return "the widget " + widget + " does not exist";
  // Has pending layout done first; otherwise a widget just packed would still report its old place
  // and size.
  interp_.call({"update", "idletasks"});
  if (!interp_.call({"winfo", "viewable", widget}).toBool()) return widgetLabel(interp_, widget) + " is not shown";
  std::string state;
  if (interp_.tryCall({widget, "cget", "-state"})) state = interp_.call({widget, "cget", "-state"}).str();
  if (state == "disabled") return widgetLabel(interp_, widget) + " is disabled";
  // The pointer goes to the button's middle: what lies there takes the click. A window the window
  // manager is still placing gets a moment to settle, as it would for a user.
  int x = 0, y = 0, rootX = 0, rootY = 0;
  std::string under;
  // Ten looks with 100 ms between them. The place is read again each time, because the window may
  // still be moving, and the widget may go away while events are handled, so its existence is
  // asked again too.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      interp_.processPendingEvents();
      if (!interp_.windowExists(widget)) return "the widget " + widget + " went away";
    }
    x = integerOf(interp_, {"winfo", "width", widget}) / 2;
    y = integerOf(interp_, {"winfo", "height", widget}) / 2;
    rootX = integerOf(interp_, {"winfo", "rootx", widget}) + x;
    rootY = integerOf(interp_, {"winfo", "rooty", widget}) + y;
    under = interp_.call({"winfo", "containing", rootX, rootY}).str();
    if (under == widget) break;
  }
  if (under != widget) {
    return widgetLabel(interp_, widget) + " cannot be clicked: at its middle (" + std::to_string(rootX) + "," +
           std::to_string(rootY) + ") lies " + (under.empty() ? std::string("no window of the program") : under);
  }
  const auto send = [&](const char* sequence) {
    interp_.call(
        {"event", "generate", widget, sequence, "-x", x, "-y", y, "-rootx", rootX, "-rooty", rootY, "-when", "tail"});
  };
  // The button learns from <Enter> that the pointer is over it; a classic Tk button runs its
  // command on the release only then. The three have to be sent in this order.
  send("<Enter>");
  send("<ButtonPress-1>");
  send("<ButtonRelease-1>");
  return {};
}

std::string Sweep::invokeMenuEntry(const std::string& menu, int index) {
  if (!interp_.windowExists(menu)) return "the menu " + menu + " does not exist";
  if (interp_.call({menu, "entrycget", index, "-state"}).str() == "disabled") return "the entry is disabled";
  ui::Interp* interp = &interp_;
  // The entry is invoked from the event loop and not from here, so its work falls between the
  // pumping() calls in settle(), where the probe watches and the limit counts. The menu may be
  // gone by then, hence the second look.
  interp_.after(0, [interp, menu, index] {
    if (interp->windowExists(menu)) interp->call({menu, "invoke", index});
  });
  return {};
}

void Sweep::chooseFromEnvironment(std::size_t sampleStep) {
  const char* chosen = std::getenv("VELTORA_SWEEP");
  // Unset and empty mean the same, a sample. "all" runs every entry, and any other text becomes a
  // filter that an entry's name has to contain.
  const std::string choice = chosen ? chosen : "";
  if (choice == "all") {
    setSample(1);
  } else if (!choice.empty()) {
    setFilter(choice);
  } else {
    setSample(sampleStep);
  }
  if (choice == "all") {
    report_ << "every entry\n";
  } else if (!choice.empty()) {
    report_ << "the entries whose name holds \"" << choice << "\"\n";
  } else {
    report_ << "a sample: every " << sampleStep << "th entry, and those the input table names\n";
  }
}

namespace {

// The commands of a menu: (index, label).
std::vector<std::pair<int, std::string>> menuCommands(ui::Interp& interp, const std::string& menu) {
  // The index is the position in the menu, counting separators and cascades that are left out:
  // "打开", a separator and "退出" give (0, 打开) and (2, 退出). That is what `invoke` needs. An empty
  // menu answers "none", which std::stoi could not read.
  std::vector<std::pair<int, std::string>> out;
  const std::string last = interp.call({menu, "index", "end"}).str();
  if (last == "none") return out;
  for (int index = 0; index <= std::stoi(last); ++index) {
    if (interp.call({menu, "type", index}).str() == "command")
      out.emplace_back(index, interp.call({menu, "entrycget", index, "-label"}).str());
  }
  return out;
}

// The cascades of a menu bar: (label, menu).
std::vector<std::pair<std::string, std::string>> barCascades(ui::Interp& interp, const std::string& window) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string bar = interp.call({window, "cget", "-menu"}).str();
  // A window without a menu bar, or with one already destroyed, has no cascades; asking a missing
  // menu for its end would raise an error.
  if (bar.empty() || !interp.windowExists(bar)) return out;
  const std::string last = interp.call({bar, "index", "end"}).str();
  if (last == "none") return out;
  for (int index = 0; index <= std::stoi(last); ++index) {
    if (interp.call({bar, "type", index}).str() != "cascade") continue;
    out.emplace_back(interp.call({bar, "entrycget", index, "-label"}).str(),
                     interp.call({bar, "entrycget", index, "-menu"}).str());
  }
  return out;
}

}  // namespace

std::function<std::string()> Sweep::menuBarClick(const std::string& window, const std::string& cascade,
                                                 const std::string& label) {
  // Finds the entry by its labels when the click is made and not when the list is made: entries
  // run in between may have rebuilt the menu, and an index kept from before could then name
  // another command.
  return [this, window, cascade, label]() -> std::string {
    if (!interp_.windowExists(window)) return "the window " + window + " is gone";
    for (const auto& [shown, menu] : barCascades(interp_, window)) {
      if (shown != cascade) continue;
      for (const auto& [index, entry] : menuCommands(interp_, menu)) {
        if (entry == label) return invokeMenuEntry(menu, index);
      }
    }
    return "no entry " + cascade + "/" + label + " in the menu bar";
  };
}

std::vector<SweepEntry> Sweep::menuBarEntries(const std::string& window, const std::string& prefix) {
  std::vector<SweepEntry> entries;
  for (const auto& [cascade, menu] : barCascades(interp_, window)) {
    // The name, prefix and then cascade/label, is what the input table, the filter and run()'s
    // test for entries already seen go by.
    for (const auto& [index, label] : menuCommands(interp_, menu))
      entries.push_back({prefix + cascade + "/" + label, window, menuBarClick(window, cascade, label), false});
  }
  return entries;
}

// Takes only the buttons directly in `frame` and leaves none out for being hidden or disabled:
// clickButton() looks at that when the entry runs and gives the reason as a failure.
std::vector<SweepEntry> Sweep::buttonEntries(const std::string& frame, const std::string& prefix,
                                             const std::string& window) {
  std::vector<SweepEntry> entries;
  for (const std::string& child : interp_.call({"winfo", "children", frame}).strings()) {
    const std::string kind = interp_.call({"winfo", "class", child}).str();
    if (kind != "Button" && kind != "TButton") continue;
    const std::string label = trimmed(interp_.call({child, "cget", "-text"}).str());
    entries.push_back({prefix + label, window, [this, child] { return clickButton(child); }, false});
  }
  return entries;
}

// Unlike buttonEntries() this walks the whole window and takes only buttons that are shown and
// enabled now, since here whatever a window offers is tried without a person having chosen it.
// Labels in `leaveOut` are compared trimmed.
std::vector<SweepEntry> Sweep::windowButtonEntries(const std::string& window, const std::string& prefix,
                                                   const std::set<std::string>& leaveOut) {
  std::vector<SweepEntry> entries;
  std::vector<std::string> widgets;
  descendants(interp_, window, widgets);
  std::map<std::string, int> seen;
  for (const std::string& widget : widgets) {
    const std::string kind = interp_.call({"winfo", "class", widget}).str();
    if (kind != "Button" && kind != "TButton") continue;
    if (!interp_.call({"winfo", "viewable", widget}).toBool()) continue;
    if (interp_.call({widget, "cget", "-state"}).str() == "disabled") continue;
    const std::string label = trimmed(interp_.call({widget, "cget", "-text"}).str());
    if (label.empty() || leaveOut.count(label)) continue;
    // run() passes over a name it has seen, so a second button with the same label needs a name of
    // its own: "删除" and then "删除（2）".
    const int count = ++seen[label];
    const std::string name = prefix + label + (count > 1 ? "（" + std::to_string(count) + "）" : "");
    // The window is brought to the front first, as a user clicks on it before its button: a window
    // the program or another process opened since may cover it.
    entries.push_back({name, window,
                       [this, window, widget] {
                         if (interp_.windowExists(window)) {
                           interp_.tryCall({"raise", window});
                           bringForward({window}, ".");
                         }
                         return clickButton(widget);
                       },
                       false});
  }
  return entries;
}

// Tries the buttons of the windows an entry left open, apart from those the entry's own steps
// pressed already. The names hold the window's title, so a window with the same title opened by
// another entry is not gone through again.
void Sweep::runOpenedWindows(const SweepRecord& record) {
  const SweepInput* row = input(record.name);
  std::set<std::string> pressed;
  for (const SweepStep& step : row ? row->steps : std::vector<SweepStep>{})
    if (step.kind == SweepStep::Kind::Press) pressed.insert(trimmed(step.target));
  for (const std::string& window : record.opened) {
    if (!interp_.windowExists(window) || !interp_.call({"winfo", "viewable", window}).toBool()) continue;
    const std::string title = interp_.call({"wm", "title", window}).str();
    for (const SweepEntry& entry : windowButtonEntries(window, "工具窗口 " + title + "/", pressed)) {
      // A button tried before may have closed the window, so it is looked for anew before each
      // entry.
      if (interp_.windowExists(window)) run(entry);
    }
  }
}

// Gives the screen point of the last shown button in the window that is not kept live, or the
// window's middle if there is none. It is where the replay probe clicks while the entry works, so
// run() asks for it before the click, when the layout is still as the user saw it.
std::pair<int, int> Sweep::elsewhereIn(const std::string& acting) const {
  const std::string window = interp_.windowExists(acting) ? acting : ".";
  std::vector<std::string> widgets;
  descendants(interp_, window, widgets);
  // Not a widget kept live (a run's stop), whose clicks the program takes also while it is busy.
  std::string chosen = window;
  for (const std::string& widget : widgets) {
    const std::string kind = interp_.call({"winfo", "class", widget}).str();
    if ((kind == "Button" || kind == "TButton") && interp_.call({"winfo", "viewable", widget}).toBool() &&
        !ui::keptLive(ui::Widget(interp_, widget))) {
      chosen = widget;
    }
  }
  return {integerOf(interp_, {"winfo", "rootx", chosen}) + integerOf(interp_, {"winfo", "width", chosen}) / 2,
          integerOf(interp_, {"winfo", "rooty", chosen}) + integerOf(interp_, {"winfo", "height", chosen}) / 2};
}

std::pair<int, int> Sweep::middleOf(const std::string& acting) const {
  const std::string window = interp_.windowExists(acting) ? acting : ".";
  return {integerOf(interp_, {"winfo", "rootx", window}) + integerOf(interp_, {"winfo", "width", window}) / 2,
          integerOf(interp_, {"winfo", "rooty", window}) + integerOf(interp_, {"winfo", "height", window}) / 2};
}

// All rule breaks go through here, so an exemption works the same for each rule. The entry's own
// row is asked first, then the row "*", then the row for the title of the window concerned; the
// first that exempts the rule moves the finding to the exempted notes with its reason. Equal lines
// are kept once, as a window is looked at after each step.
void Sweep::fail(SweepRecord& record, SweepRule rule, const std::string& detail, const std::string& window) {
  const SweepInput* windowRow = nullptr;
  // The title can only be read from a window that still exists; for one that is gone the row by
  // title is left out and the other two still count.
  if (!window.empty() && interp_.windowExists(window))
    windowRow = input(std::string(kWindowRow) + interp_.call({"wm", "title", window}).str());
  for (const SweepInput* row : {input(record.name), input("*"), windowRow}) {
    if (!row) continue;
    const auto exempt = row->exempt.find(rule);
    if (exempt != row->exempt.end()) {
      const std::string note = std::string(sweepRuleName(rule)) + ": " + exempt->second;
      if (!contains(record.exempted, note)) record.exempted.push_back(note);
      return;
    }
  }
  const std::string line = std::string(sweepRuleName(rule)) + ": " + detail;
  if (!contains(record.failures, line)) record.failures.push_back(line);
}

namespace {

// A widget of a window as its layout placed it, in the window's coordinates: each mapped widget that
// lies in the window's fixed layout (not inside a canvas or text, whose content scrolls), and each
// the layout was to show but left unmapped for lack of room.
struct Placed {
  std::string widget;
  std::string kind;  // its class
  Rect rect;         // where it lies (empty when squeezed out)
  Rect parentClip;   // the visible part of its parent
  bool squeezedOut = false;
};

// Works through the widgets parents first and keeps the visible part of each in `clips`, so a
// child finds its parent's part already there. Places are relative to the window, which makes them
// independent of where the window manager put it.
std::vector<Placed> placedIn(ui::Interp& interp, const std::string& window) {
  const int width = integerOf(interp, {"winfo", "width", window}), height = integerOf(interp, {"winfo", "height", window});
  const int originX = integerOf(interp, {"winfo", "rootx", window}), originY = integerOf(interp, {"winfo", "rooty", window});
  std::map<std::string, Rect> clips;  // the visible part of each widget seen, by path
  clips[window] = Rect{0, 0, width, height};
  std::vector<std::string> widgets;
  descendants(interp, window, widgets);
  std::set<std::string> scrolled;  // content of a canvas or text: it scrolls, its place is not fixed
  std::vector<Placed> out;
  for (const std::string& widget : widgets) {
    const std::string parent = interp.call({"winfo", "parent", widget}).str();
    if (scrolled.count(parent)) {
      // Content of a canvas or text passes its mark on to whatever lies inside it, so a whole
      // scrolled form is left out and not only its outer frame.
      scrolled.insert(widget);
      continue;
    }
    const std::string manager = interp.call({"winfo", "manager", widget}).str();
    if (manager == "canvas" || manager == "text") {
      scrolled.insert(widget);
      continue;
    }
    const auto parentClip = clips.find(parent);
    if (parentClip == clips.end()) continue;  // the parent is not shown
    Placed placed{widget, interp.call({"winfo", "class", widget}).str(), Rect{0, 0, 0, 0}, parentClip->second};
    if (!interp.call({"winfo", "ismapped", widget}).toBool()) {
      // Unmapped alone says little: a widget taken out with `pack forget` has no manager and is
      // hidden on purpose. One that still has a layout manager, in a parent that is mapped, was
      // left out for lack of room. An unmapped widget gets no entry in `clips`, so what it holds
      // is not reported once more.
      const bool laidOut = manager == "pack" || manager == "grid" || manager == "place";
      placed.squeezedOut = laidOut && interp.call({"winfo", "ismapped", parent}).toBool() &&
                           interp.call({"winfo", "manager", parent}).str() != "";
      if (placed.squeezedOut) out.push_back(std::move(placed));
      continue;
    }
    placed.rect = Rect{integerOf(interp, {"winfo", "rootx", widget}) - originX,
                       integerOf(interp, {"winfo", "rooty", widget}) - originY,
                       integerOf(interp, {"winfo", "width", widget}), integerOf(interp, {"winfo", "height", widget})};
    // The visible part shrinks from level to level. In a window 200 wide, a frame at x 150 with a
    // width of 100 keeps 50; a button in it from 190 to 230 reaches beyond 200 and is found by
    // inside().
    clips[widget] = placed.rect.meet(parentClip->second);
    out.push_back(std::move(placed));
  }
  return out;
}

// Names four items at most and counts the others: six items end in "; and 2 more".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < 4; ++i) text += (i ? "; " : "") + items[i];
  if (items.size() > 4) text += "; and " + std::to_string(items.size() - 4) + " more";
  return text;
}

std::string windowWhere(ui::Interp& interp, const std::string& window) {
  return "\"" + interp.call({"wm", "title", window}).str() + "\" " +
         std::to_string(integerOf(interp, {"winfo", "width", window})) + "×" +
         std::to_string(integerOf(interp, {"winfo", "height", window}));
}

}  // namespace

// Sorts what is wrong in a window's layout into two lines, one for widgets reaching outside and
// one for widgets without room. The tests run from the worst down and each hit goes on to the next
// widget, so a widget is named once.
void Sweep::checkLayout(const std::string& window, std::vector<std::string>& problems) const {
  std::vector<std::string> outside, squeezed;
  for (const Placed& placed : placedIn(interp_, window)) {
    if (placed.squeezedOut) {
      squeezed.push_back(widgetLabel(interp_, placed.widget));
      continue;
    }
    const Rect& rect = placed.rect;
    if (rect.w <= 1 && rect.h <= 1) continue;
    // A control the layout gave less than half the room it asks for shows a sliver of itself.
    static const std::set<std::string> controls = {"Button",      "TButton",      "Checkbutton", "TCheckbutton",
                                                   "Radiobutton", "TRadiobutton", "Entry",       "TEntry",
                                                   "TCombobox",   "Spinbox",      "TSpinbox"};
    if (controls.count(placed.kind)) {
      const int askedWidth = integerOf(interp_, {"winfo", "reqwidth", placed.widget});
      const int askedHeight = integerOf(interp_, {"winfo", "reqheight", placed.widget});
      // Doubling the given size avoids rounding: a button that asks for 80 pixels passes with 40
      // and is reported with 39, as 78 is less than 80.
      if (rect.w * 2 < askedWidth || rect.h * 2 < askedHeight) {
        squeezed.push_back(widgetLabel(interp_, placed.widget) + " (" + std::to_string(rect.w) + "×" +
                           std::to_string(rect.h) + " of " + std::to_string(askedWidth) + "×" +
                           std::to_string(askedHeight) + ")");
        continue;
      }
    }
    // A label the layout gave less room than its text needs shows its text cut at both ends.
    if ((placed.kind == "Label" || placed.kind == "TLabel") &&
        rect.w + 1 < integerOf(interp_, {"winfo", "reqwidth", placed.widget})) {
      // One missing pixel is let through by the test above: a label that asks for 100 passes with
      // 99 and is reported with 98.
      squeezed.push_back(widgetLabel(interp_, placed.widget) + " (its text cut to " + std::to_string(rect.w) + " of " +
                         std::to_string(integerOf(interp_, {"winfo", "reqwidth", placed.widget})) + " pixels)");
      continue;
    }
    if (!rect.inside(placed.parentClip)) {
      outside.push_back(widgetLabel(interp_, placed.widget) + " at " + rect.text() + " beyond the visible " +
                        placed.parentClip.text());
    }
  }
  const std::string where = windowWhere(interp_, window);
  if (!outside.empty()) problems.push_back(where + ": " + listed(outside));
  if (!squeezed.empty()) problems.push_back(where + ": no room left for " + listed(squeezed));
}

// The buttons and entry fields of `window` a user cannot reach as it is shown now: left unmapped
// for lack of room, or with their middle outside the window's visible part or off the screen.
std::vector<std::string> Sweep::unreachableControls(const std::string& window) const {
  static const std::set<std::string> controls = {
      "Button",      "TButton", "Checkbutton", "TCheckbutton", "Radiobutton", "TRadiobutton", "Entry",
      "TEntry",      "TCombobox", "Spinbox",   "TSpinbox",     "Menubutton",  "TMenubutton"};
  const int screenWidth = integerOf(interp_, {"winfo", "screenwidth", window});
  const int screenHeight = integerOf(interp_, {"winfo", "screenheight", window});
  // The screen in the window's own coordinates, so that it can be compared with the places from
  // placedIn(). For a window at (300,200) on a screen of 1280×800 it is {-300,-200,1280,800}, and
  // a middle at x 1000 lies beyond its right edge at 980.
  const Rect screen{-integerOf(interp_, {"winfo", "rootx", window}), -integerOf(interp_, {"winfo", "rooty", window}),
                    screenWidth, screenHeight};
  std::vector<std::string> out;
  for (const Placed& placed : placedIn(interp_, window)) {
    if (!controls.count(placed.kind)) continue;
    if (placed.squeezedOut) {
      out.push_back(widgetLabel(interp_, placed.widget) + " is not shown (no room)");
      continue;
    }
    const Rect& rect = placed.rect;
    if (rect.w <= 1 && rect.h <= 1) continue;
    const int askedWidth = integerOf(interp_, {"winfo", "reqwidth", placed.widget});
    const int askedHeight = integerOf(interp_, {"winfo", "reqheight", placed.widget});
    if (rect.w * 2 < askedWidth || rect.h * 2 < askedHeight) {
      out.push_back(widgetLabel(interp_, placed.widget) + " is squeezed to " + std::to_string(rect.w) + "×" +
                    std::to_string(rect.h));
      continue;
    }
    // One pixel at the middle decides, because that is the point clickButton() aims at. A control
    // that is partly covered or partly off the screen counts as reachable as long as its middle is
    // not.
    const Rect middle{rect.x + rect.w / 2, rect.y + rect.h / 2, 1, 1};
    if (!middle.inside(placed.parentClip) || !middle.inside(screen)) {
      out.push_back(widgetLabel(interp_, placed.widget) + " at " + rect.text() +
                    (middle.inside(placed.parentClip) ? " off the screen" : " beyond the visible " + placed.parentClip.text()));
    }
  }
  return out;
}

// Returns true only when the window changed its size and the attribute reads as asked. Without a
// window manager, or for a window that does not change, it waits half a second or so and returns
// false, and checkReach() then leaves out the second look.
bool Sweep::setZoomed(const std::string& window, bool zoomed) {
  const int width = integerOf(interp_, {"winfo", "width", window}), height = integerOf(interp_, {"winfo", "height", window});
  interp_.call({"wm", "attributes", window, "-zoomed", zoomed ? 1 : 0});
  for (int wait = 0; wait < 50; ++wait) {
    interp_.processPendingEvents();
    if (integerOf(interp_, {"winfo", "width", window}) != width ||
        integerOf(interp_, {"winfo", "height", window}) != height)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The window manager answers the size first and the place after it.
  for (int wait = 0; wait < 5; ++wait) {
    interp_.processPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  interp_.call({"update", "idletasks"});
  const bool resized = integerOf(interp_, {"winfo", "width", window}) != width ||
                       integerOf(interp_, {"winfo", "height", window}) != height;
  return resized && interp_.call({"wm", "attributes", window, "-zoomed"}).toBool() == zoomed;
}

// Looks at the window in both states, its own size and maximised, since a layout can hold in one
// and fail in the other. Reach problems are gathered while the window changes and reported once it
// is back.
void Sweep::checkReach(const std::string& window, SweepRecord& record) {
  const bool zoomed = interp_.call({"wm", "attributes", window, "-zoomed"}).toBool();
  // At the window's own size, then maximised (a maximised window, the main window, the other way
  // round), and back as it was.
  std::vector<std::string> problems;
  const auto look = [&](const char* how) {
    const std::vector<std::string> unreachable = unreachableControls(window);
    if (!unreachable.empty()) problems.push_back(windowWhere(interp_, window) + " " + how + ": " + listed(unreachable));
    checkCharts(window, how, record);
  };
  look(zoomed ? "maximised" : "at its own size");
  // A window fixed in both directions answers "0 0"; it is looked at only as it is.
  const bool resizable = interp_.call({"wm", "resizable", window}).strings() != std::vector<std::string>{"0", "0"};
  if (resizable && setZoomed(window, !zoomed)) {
    look(zoomed ? "at its own size" : "maximised");
    // Puts the state back, because later checks, steps and entries expect the window as its
    // program left it.
    setZoomed(window, zoomed);
  }
  for (const std::string& problem : problems) fail(record, SweepRule::Reach, problem, window);
}

void Sweep::checkCharts(const std::string& window, const std::string& how, SweepRecord& record) {
  for (const std::string& problem : chartProblems(interp_, window))
    fail(record, SweepRule::Charts, windowWhere(interp_, window) + " " + how + ": " + problem, window);
}

// Finds lists whose rows hold text that no displayed column shows. It looks at the first ten
// top-level rows of each shown list and stops at the first bad one, since the columns are the same
// for the others.
void Sweep::checkLists(const std::string& window, std::vector<std::string>& problems) const {
  std::vector<std::string> widgets;
  descendants(interp_, window, widgets);
  for (const std::string& list : widgets) {
    if (interp_.call({"winfo", "class", list}).str() != "Treeview") continue;
    if (!interp_.call({"winfo", "viewable", list}).toBool()) continue;
    const std::vector<std::string> show = interp_.call({list, "cget", "-show"}).strings();
    // A column 4 pixels wide or less counts as not shown, here and for the data columns below; so
    // a tree column squeezed to nothing does not save a row.
    const bool treeShown = contains(show, "tree") && integerOf(interp_, {list, "column", "#0", "-width"}) > 4;
    const std::vector<std::string> columns = interp_.call({list, "cget", "-columns"}).strings();
    // "#all" is Tk's word for all columns in their own order, so it is replaced by the list of
    // columns before the positions are worked out.
    std::vector<std::string> shownColumns = interp_.call({list, "cget", "-displaycolumns"}).strings();
    if (shownColumns.size() == 1 && shownColumns[0] == "#all") shownColumns = columns;
    std::vector<std::size_t> shownPositions;
    for (const std::string& column : shownColumns) {
      std::size_t position = columns.size();
      // Displayed columns may be given by number or by name. A name not found gives
      // columns.size(), which the range test below drops.
      if (!column.empty() && std::all_of(column.begin(), column.end(), ::isdigit)) {
        position = static_cast<std::size_t>(std::stoul(column));
      } else {
        position = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
      }
      if (position < columns.size() && integerOf(interp_, {list, "column", columns[position], "-width"}) > 4)
        shownPositions.push_back(position);
    }
    const std::vector<std::string> items = interp_.call({list, "children", ""}).strings();
    for (std::size_t i = 0; i < items.size() && i < 10; ++i) {
      const std::string text = interp_.call({list, "item", items[i], "-text"}).str();
      const std::vector<std::string> values = interp_.call({list, "item", items[i], "-values"}).strings();
      // A row is bad when it holds text and none of it is shown. With -show "headings", a text "A"
      // and no values, holds is true and shown stays false, so it is reported; an empty row holds
      // nothing and passes.
      bool holds = !text.empty(), shown = treeShown && !text.empty();
      for (std::size_t position = 0; position < values.size(); ++position) {
        if (values[position].empty()) continue;
        holds = true;
        if (std::find(shownPositions.begin(), shownPositions.end(), position) != shownPositions.end()) shown = true;
      }
      if (holds && !shown) {
        problems.push_back(
            "\"" + interp_.call({"wm", "title", window}).str() + "\" list " + list + " row " + std::to_string(i) +
            " (\"" + oneLine(text.empty() && !values.empty() ? values[0] : text, 30) + "\") shows no text: -show {" +
            interp_.call({list, "cget", "-show"}).str() + "}, its texts are in columns not displayed");
        break;
      }
    }
  }
}

// Reads the contents of each shown list for values cut by their column and for counts written as
// decimals. Each finding gives one line per list, shortened by listed(), so a wide table does not
// flood the report.
void Sweep::checkValues(const std::string& window, std::vector<std::string>& problems) const {
  // The rows a user sees first: a page of the workbench's grid, a viewer's first screen.
  constexpr std::size_t kRowsLookedAt = 60;
  std::vector<std::string> widgets;
  descendants(interp_, window, widgets);
  for (const std::string& list : widgets) {
    if (interp_.call({"winfo", "class", list}).str() != "Treeview") continue;
    if (!interp_.call({"winfo", "viewable", list}).toBool()) continue;
    const ui::Treeview tree{ui::Widget(interp_, list)};
    const std::string where = "\"" + interp_.call({"wm", "title", window}).str() + "\" list " + list;
    const std::vector<std::string> cut = cutValues(tree, kRowsLookedAt, false);
    if (!cut.empty()) problems.push_back(where + " shows values cut: " + listed(cut));
    const std::vector<std::string> counts = countsShownAsDecimals(tree, kRowsLookedAt);
    if (!counts.empty()) problems.push_back(where + " shows counts as decimals: " + listed(counts));
  }
}

// Called after each action of an entry with the windows open by then. Lists and values are looked
// at each time, because a step may have filled them; layout, size and reach only the first time,
// for which `checked` lasts over the whole entry.
void Sweep::checkWindows(const std::vector<std::string>& windows, SweepRecord& record, std::set<std::string>& checked) {
  interp_.call({"update", "idletasks"});
  const int screenWidth = integerOf(interp_, {"winfo", "screenwidth", "."});
  const int screenHeight = integerOf(interp_, {"winfo", "screenheight", "."});
  for (const std::string& window : windows) {
    if (!interp_.windowExists(window) || !interp_.call({"winfo", "viewable", window}).toBool()) continue;
    std::vector<std::string> problems;
    checkLists(window, problems);
    for (const std::string& problem : problems) fail(record, SweepRule::Lists, problem, window);
    problems.clear();
    checkValues(window, problems);
    for (const std::string& problem : problems) fail(record, SweepRule::Values, problem, window);
    if (checked.count(window)) continue;  // its layout was checked at the size it opened with
    checked.insert(window);
    const int width = integerOf(interp_, {"winfo", "width", window}),
              height = integerOf(interp_, {"winfo", "height", window});
    if (width > screenWidth || height > screenHeight) {
      fail(record, SweepRule::Screen,
           "\"" + interp_.call({"wm", "title", window}).str() + "\" opens at " + std::to_string(width) + "×" +
               std::to_string(height) + " on a " + std::to_string(screenWidth) + "×" + std::to_string(screenHeight) +
               " screen",
           window);
    }
    problems.clear();
    checkLayout(window, problems);
    for (const std::string& problem : problems) fail(record, SweepRule::Inside, problem, window);
    // Comes last because it may maximise the window and put it back; the checks before it measure
    // the size the window opened with.
    checkReach(window, record);
  }
}

// Lists the boxes of an entry in its record and judges two things: whether an error box came
// unasked, and whether the box belongs to a shown window that has to do with the action. `from` is
// the number of boxes asked before the entry began.
void Sweep::checkBoxes(std::size_t from, std::size_t entry, SweepRecord& record) {
  const auto& asked = answerer_.asked();
  const auto& contexts = answerer_.contexts();
  const SweepInput* row = input(record.name);
  for (std::size_t i = from; i < asked.size() && i < contexts.size(); ++i) {
    const ui::ScriptedDialogs::Asked& box = asked[i];
    const SweepAnswerer::Context& context = contexts[i];
    // setStep() gave the answerer the entry's number, and each context carries the number valid
    // when its box came. A box asked under another number is not this entry's.
    if (context.entry != entry) continue;
    std::string shown = box.kind + " " + box.title + ": " + oneLine(box.message, 120);
    if (context.ownerRecorded) shown += " (owner " + context.ownerName + ", asked from " + context.acting + ")";
    record.boxes.push_back(shown);
    // An error box is the expected result when the input table says that the entry refuses; in
    // that case run() notes when it did not come.
    if (box.kind == "error" && (!row || row->refuses.empty()))
      fail(record, SweepRule::ErrorBox, "\"" + box.title + "\" " + oneLine(box.message));
    if (!context.ownerRecorded) continue;
    // The window whose action asked, or one that action opened; a window that closed itself before
    // asking hands its boxes to the window it stood in.
    const std::string& owner = context.ownerName;
    // Four owners are accepted: the acting window or one opened since the step began, the heir if
    // the acting window is gone, the window the interpreter gives as shown, and the window whose
    // title the input table names for this box.
    const bool fromActing = owner == context.acting || contains(context.newWindows, owner);
    const bool fromHeir = !context.actingExists && owner == context.actingHeir;
    const bool fromShown = !context.shown.empty() && owner == context.shown;
    // Without a row this is an empty iterator that must not be compared; the test of `row` in
    // front of the comparison below keeps it from being used.
    const auto named = row ? row->owners.find(box.title) : std::map<std::string, std::string>::const_iterator();
    const bool asDesigned = row && named != row->owners.end() && interp_.windowExists(owner) &&
                            interp_.call({"wm", "title", owner}).str() == named->second;
    if (!fromActing && !fromHeir && !fromShown && !asDesigned) {
      fail(record, SweepRule::Owner,
           box.kind + " \"" + box.title + "\" belongs to " + owner + ", not to the window that asked (" +
               context.acting + " \"" +
               (interp_.windowExists(context.acting) ? interp_.call({"wm", "title", context.acting}).str() : "") +
               "\")");
    } else if (!context.ownerShown) {
      fail(record, SweepRule::Owner, box.kind + " \"" + box.title + "\" belongs to " + owner + ", which is not shown");
    }
  }
}

// Boxes speak Chinese: every box's text opens with a Chinese sentence, an error or warning box's
// cause (after the action and its colon) does too, and no English of more than three words follows
// anywhere (file names, paths, addresses and quoted values aside).
void Sweep::checkBoxTexts(std::size_t from, std::size_t entry, SweepRecord& record) {
  const auto& asked = answerer_.asked();
  const auto& contexts = answerer_.contexts();
  static const std::set<std::string> boxes = {"info", "warning", "error", "yesno", "okcancel"};
  for (std::size_t i = from; i < asked.size() && i < contexts.size(); ++i) {
    const ui::ScriptedDialogs::Asked& box = asked[i];
    if (contexts[i].entry != entry || !boxes.count(box.kind)) continue;
    const bool cause = box.kind == "error" || box.kind == "warning";
    // Warnings and errors are tested twice, as a whole and from behind the first colon, because a
    // Chinese action in front would hide an English cause taken over from a library. Questions and
    // notices need only the first test.
    if (!startsWithChineseSentence(box.message, false) || (cause && !startsWithChineseSentence(box.message, true))) {
      fail(record, SweepRule::Chinese, box.kind + " \"" + box.title + "\" " + oneLine(box.message));
    } else if (const std::string english = longLatinRun(box.message); !english.empty()) {
      fail(record, SweepRule::Chinese, box.kind + " \"" + box.title + "\" English \"" + oneLine(english) + "\" in " +
                                           oneLine(box.message));
    }
  }
}

// The size of the message box Tk shows for `message` with `buttons`: Tk's own layout (the message in
// its caption font, wrapped at three inches, beside the icon; the buttons in a row below), laid out in
// a withdrawn window of the dialog class so that the option database gives it the same fonts.
std::pair<int, int> Sweep::messageBoxSize(const std::string& message, const std::vector<std::string>& buttons) const {
  // The priority widgetDefault is the lowest, so whatever the program itself set for its dialogs
  // still wins, as it does for the real box.
  interp_.call({"option", "add", "*Dialog.msg.wrapLength", "3i", "widgetDefault"});
  interp_.call({"option", "add", "*Dialog.msg.font", "TkCaptionFont", "widgetDefault"});
  const std::string box = ".__sweep_box";
  if (interp_.windowExists(box)) interp_.call({"destroy", box});
  // The class Dialog and the child name "msg" are what the two option patterns above match; under
  // other names the label would get neither the font nor the wrapping.
  interp_.call({"toplevel", box, "-class", "Dialog"});
  // A withdrawn window does not appear on the screen, yet Tk still works out the size it asks for.
  interp_.call({"wm", "withdraw", box});
  interp_.call({"ttk::frame", box + ".bot"});
  interp_.call({"pack", box + ".bot", "-side", "bottom", "-fill", "both"});
  interp_.call({"ttk::frame", box + ".top"});
  interp_.call({"pack", box + ".top", "-side", "top", "-fill", "both", "-expand", 1});
  interp_.call({"ttk::label", box + ".msg", "-anchor", "nw", "-justify", "left", "-text", message});
  interp_.call({"frame", box + ".bitmap", "-width", 32, "-height", 32});
  interp_.call({"grid", box + ".bitmap", box + ".msg", "-in", box + ".top", "-sticky", "news", "-padx", "2m", "-pady", "2m"});
  int column = 0;
  for (const std::string& label : buttons) {
    const std::string button = box + ".b" + std::to_string(column);
    interp_.call({"ttk::button", button, "-text", label});
    interp_.call({"grid", button, "-in", box + ".bot", "-row", 0, "-column", column, "-padx", "3m", "-pady", "2m",
                  "-sticky", "ew"});
    // Columns of one uniform group get equal widths, so the longest label sets the width of all
    // buttons and with it the width of the row.
    interp_.call({"grid", "columnconfigure", box + ".bot", column, "-uniform", "buttons"});
    ++column;
  }
  if (buttons.size() == 1) interp_.call({"grid", "columnconfigure", box + ".bot", 0, "-minsize", 90});
  // The requested size is worked out in idle handlers; read before this, it would not yet know the
  // widgets just added.
  interp_.call({"update", "idletasks"});
  const std::pair<int, int> size{integerOf(interp_, {"winfo", "reqwidth", box}), integerOf(interp_, {"winfo", "reqheight", box})};
  // Removed at once, or the next look at toplevels() would take it for a window the entry opened.
  interp_.call({"destroy", box});
  return size;
}

// Every box asked during the entry fits the screen with the window manager's frame around it: Tk
// caps a box at the screen's size, so a taller one loses its last lines and its buttons below the
// screen's edge.
void Sweep::checkBoxSizes(std::size_t from, std::size_t entry, SweepRecord& record) {
  const auto& asked = answerer_.asked();
  const auto& contexts = answerer_.contexts();
  const int screenWidth = integerOf(interp_, {"winfo", "screenwidth", "."});
  const int screenHeight = integerOf(interp_, {"winfo", "screenheight", "."});
  // The frame's title bar: the main window's client lies that far below the frame's top edge.
  int titleBar = 0;
  if (interp_.call({"winfo", "viewable", "."}).toBool()) {
    // The geometry reads like "800x600+100+50", and the number behind the second plus is the
    // frame's top. With the client area at 78 the title bar is 28 pixels high. If the main window
    // is hidden or the text has no second plus, 0 is used.
    const std::string geometry = interp_.call({"wm", "geometry", "."}).str();
    const std::size_t plus = geometry.find('+');
    const std::size_t second = plus == std::string::npos ? plus : geometry.find('+', plus + 1);
    if (second != std::string::npos)
      titleBar = std::max(0, integerOf(interp_, {"winfo", "rooty", "."}) - std::stoi(geometry.substr(second + 1)));
  }
  for (std::size_t i = from; i < asked.size() && i < contexts.size(); ++i) {
    const ui::ScriptedDialogs::Asked& question = asked[i];
    if (contexts[i].entry != entry) continue;
    std::vector<std::string> buttons;
    if (question.kind == "yesno") {
      buttons = {"是", "否"};
    } else if (question.kind == "okcancel") {
      buttons = {"确定", "取消"};
    } else if (question.kind == "info" || question.kind == "warning" || question.kind == "error") {
      buttons = {"确定"};
    } else {
      // File, folder and text questions are no message boxes, and messageBoxSize() does not
      // describe their layout.
      continue;
    }
    const auto [width, height] = messageBoxSize(question.message, buttons);
    if (width > screenWidth || height + titleBar > screenHeight) {
      fail(record, SweepRule::BoxSize,
           question.kind + " \"" + question.title + "\" needs " + std::to_string(width) + "×" +
               std::to_string(height + titleBar) + " with its frame on a " + std::to_string(screenWidth) + "×" +
               std::to_string(screenHeight) + " screen: " + oneLine(question.message, 80));
    }
  }
}

// Every window the action opened and shows is stacked above the window whose action it is, once the
// window manager has had a moment to place it.
void Sweep::checkStacking(const std::vector<std::string>& opened, const std::string& acting, SweepRecord& record) {
  const auto viewable = [this](const std::string& window) {
    return interp_.windowExists(window) && interp_.call({"winfo", "viewable", window}).toBool();
  };
  // Without a shown acting window there is nothing the new windows could lie below.
  if (!viewable(acting)) return;
  for (const std::string& window : opened) {
    if (window == acting || !viewable(window)) continue;
    const auto above = [&] {
      try {
        return interp_.call({"wm", "stackorder", window, "isabove", acting}).toBool();
      } catch (const ui::TclError&) {
        return true;  // not both mapped as the window manager sees them: nothing to judge
      }
    };
    bool ok = above();
    // Up to twenty rounds of 25 ms, half a second in all, with events handled so that the window
    // manager's answer arrives. A window that closes or hides during the wait is no longer judged.
    for (int wait = 0; !ok && wait < 20; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      interp_.processPendingEvents();
      ok = !viewable(window) || !viewable(acting) || above();
    }
    if (!ok) {
      fail(record, SweepRule::Stacking,
           "\"" + interp_.call({"wm", "title", window}).str() + "\" opened below the window that asked for it (" +
               acting + " \"" + interp_.call({"wm", "title", acting}).str() + "\")",
           window);
    }
  }
}

// Raises each window and waits up to half a second until it is above `acting`. It reports nothing:
// it only sets the scene for later clicks, for which a covered button would count as a failure. An
// error from `stackorder` leaves `above` true and ends the wait.
void Sweep::bringForward(const std::vector<std::string>& opened, const std::string& acting) {
  for (const std::string& window : opened) {
    if (window == acting || !interp_.windowExists(window)) continue;
    interp_.tryCall({"raise", window});
    for (int wait = 0; wait < 20; ++wait) {
      interp_.processPendingEvents();
      bool above = true;
      try {
        above = interp_.call({"wm", "stackorder", window, "isabove", acting}).toBool();
      } catch (const ui::TclError&) {
        // not both mapped as the window manager sees them
      }
      if (above) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
}

// Compares the bar with the height taken in maximiseMainWindow(). A reference of 0 means that none
// could be taken, and a window no longer maximised is not the case this rule is about.
void Sweep::checkMenuBar(SweepRecord& record) {
  if (menuBarNormal_ == 0) return;
  if (!interp_.call({"wm", "attributes", ".", "-zoomed"}).toBool()) return;
  const int height = menuBarHeight();
  if (height != menuBarNormal_) {
    fail(record, SweepRule::MenuBar,
         "the maximised main window's menu bar is " + std::to_string(height) + " px high, normal " +
             std::to_string(menuBarNormal_) + " px");
  }
}

void Sweep::checkProgress(double started, double ended, double work, SweepRecord& record) {
  // Takes the smaller of wall time and processor time, so only real work counts. An entry that
  // waits 20 s for an answer and computes for 0.3 s gives 0.3 and is not judged; a short burst on
  // many threads is held down by the wall time.
  if (std::min(ended - started, work) <= longRun()) return;
  std::map<std::string, std::string> first;
  bool moved = false, busy = false;
  std::string probeFirst;
  bool haveFirst = false;
  for (const Sample& one : samples_) {
    // Samples from other actions are still in the list, so only those within this one are read,
    // with a little room at the end for the last.
    if (one.seconds < started || one.seconds > ended + 0.05) continue;
    busy = busy || one.busy;
    const auto bar = one.signature.find('|');
    const std::string bars = one.signature.substr(0, bar);
    const std::string probe = bar == std::string::npos ? std::string() : one.signature.substr(bar + 1);
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    // Reads the bars back out of the signature: ".a.bar=10;.b.bar=3;" becomes two values by path.
    // A last item without a semicolon gives npos as its end, which finishes the loop.
    while (at < bars.size()) {
      const std::size_t end = bars.find(';', at);
      const std::string item = bars.substr(at, end - at);
      const std::size_t eq = item.find('=');
      if (eq != std::string::npos) values[item.substr(0, eq)] = item.substr(eq + 1);
      at = end == std::string::npos ? bars.size() : end + 1;
    }
    // The first sample within the action is the measure for all later ones; any bar or probe text
    // that differs from it counts as movement.
    if (!haveFirst) {
      first = values;
      probeFirst = probe;
      haveFirst = true;
      continue;
    }
    if (probe != probeFirst) moved = true;
    for (const auto& [widget, value] : values) {
      const auto was = first.find(widget);
      if (was != first.end() && was->second != value) moved = true;
    }
  }
  // A single busy sample is enough, and so is a single change. Only an action that showed neither
  // in the whole time is reported.
  if (!moved && !busy) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << "ran " << (ended - started) << " s (" << work
         << " s of work) and showed neither progress nor that it is busy";
    fail(record, SweepRule::Progress, text.str());
  }
}

// Makes one step in the window with the step's title and returns an empty text, or the reason why
// it could not be made. `acting` becomes that window, so the boxes that follow are judged against
// it. Events go to the end of the queue and take effect when the caller pumps.
std::string Sweep::runStep(const SweepStep& step, std::string& acting) {
  // An answer belongs to a dialog still to come and names no window, so it is handled before a
  // window is waited for.
  if (step.kind == SweepStep::Kind::Answer) {
    answerer_.give(step.answer);
    return {};
  }
  const std::string window = awaitWindow(step.window);
  if (window.empty()) return "no shown window \"" + step.window + "\"";
  acting = window;
  std::vector<std::string> widgets;
  descendants(interp_, window, widgets);
  // Finds the widget with the given number among the shown ones of the given classes, counting
  // down to 0. Hidden widgets do not count, so a number means what a user sees at that moment.
  const auto nth = [&](std::initializer_list<const char*> kinds, const std::string& number) -> std::string {
    int wanted = std::stoi(number);
    for (const std::string& widget : widgets) {
      const std::string kind = interp_.call({"winfo", "class", widget}).str();
      if (std::find_if(kinds.begin(), kinds.end(), [&](const char* k) { return kind == k; }) == kinds.end()) continue;
      if (!interp_.call({"winfo", "viewable", widget}).toBool()) continue;
      if (wanted-- == 0) return widget;
    }
    return {};
  };
  switch (step.kind) {
    case SweepStep::Kind::Press:
    case SweepStep::Kind::Tick: {
      // The first shown widget with the label is taken. A hidden one with the same label, on
      // another page for example, is passed over and the search goes on.
      for (const std::string& widget : widgets) {
        const std::string kind = interp_.call({"winfo", "class", widget}).str();
        if (kind != "Button" && kind != "TButton" && kind != "Checkbutton" && kind != "TCheckbutton" &&
            kind != "Radiobutton" && kind != "TRadiobutton")
          continue;
        if (trimmed(interp_.call({widget, "cget", "-text"}).str()) != trimmed(step.target)) continue;
        if (!interp_.call({"winfo", "viewable", widget}).toBool()) continue;
        return clickButton(widget);
      }
      return "no button \"" + step.target + "\" in \"" + step.window + "\"";
    }
    case SweepStep::Kind::Type: {
      const std::string entry = nth({"Entry", "TEntry", "Spinbox", "TSpinbox"}, step.target);
      if (entry.empty()) return "no entry field " + step.target + " in \"" + step.window + "\"";
      interp_.call({entry, "delete", 0, "end"});
      interp_.call({entry, "insert", 0, step.value});
      // Text put in by command raises no key event, so one is sent for programs that follow the
      // typing, for instance to enable a button.
      interp_.call({"event", "generate", entry, "<KeyRelease>", "-when", "tail"});
      return {};
    }
    case SweepStep::Kind::Write: {
      const std::string text = nth({"Text"}, step.target);
      if (text.empty()) return "no text area " + step.target + " in \"" + step.window + "\"";
      interp_.call({text, "delete", "1.0", "end"});
      interp_.call({text, "insert", "1.0", step.value});
      interp_.call({"event", "generate", text, "<KeyRelease>", "-when", "tail"});
      return {};
    }
    case SweepStep::Kind::Pick: {
      const std::string button = nth({"Menubutton", "TMenubutton"}, step.target);
      if (button.empty()) return "no menu button " + step.target + " in \"" + step.window + "\"";
      const std::string menu = interp_.call({button, "cget", "-menu"}).str();
      if (menu.empty() || !interp_.windowExists(menu)) return "the menu button " + step.target + " has no menu";
      for (const auto& [index, label] : menuCommands(interp_, menu)) {
        if (label == step.value) return invokeMenuEntry(menu, index);
      }
      return "no entry \"" + step.value + "\" in the menu of menu button " + step.target;
    }
    case SweepStep::Kind::Choose: {
      const std::string box = nth({"TCombobox"}, step.target);
      if (box.empty()) return "no chooser " + step.target + " in \"" + step.window + "\"";
      interp_.call({box, "set", step.value});
      // Setting the value by command does not raise the event a user's choice does, so it is sent
      // as well; otherwise what depends on the choice would not follow.
      interp_.call({"event", "generate", box, "<<ComboboxSelected>>", "-when", "tail"});
      return {};
    }
    case SweepStep::Kind::SelectRows: {
      const std::string list = nth({"Treeview", "Listbox"}, step.target);
      if (list.empty()) return "no list " + step.target + " in \"" + step.window + "\"";
      const int rows = std::stoi(step.value);
      if (interp_.call({"winfo", "class", list}).str() == "Listbox") {
        interp_.call({list, "selection", "clear", 0, "end"});
        // The end of the range is included: three rows are 0 to 2. As with the chooser, a listbox
        // raises no event for a selection made by command.
        interp_.call({list, "selection", "set", 0, rows - 1});
        interp_.call({"event", "generate", list, "<<ListboxSelect>>", "-when", "tail"});
      } else {
        std::vector<std::string> items = interp_.call({list, "children", ""}).strings();
        // A list shorter than asked is selected whole and gives no error.
        if (items.size() > static_cast<std::size_t>(rows)) items.resize(static_cast<std::size_t>(rows));
        interp_.call({list, "selection", "set", Obj::list(items)});
        interp_.call({"event", "generate", list, "<<TreeviewSelect>>", "-when", "tail"});
      }
      return {};
    }
    case SweepStep::Kind::Answer:
    case SweepStep::Kind::AwaitModel:  // run by awaitModel
      break;
  }
  return {};
}

std::string Sweep::awaitWindow(const std::string& title) {
  // A window still to come (a dialog a worker asks for once the model has answered) is waited for,
  // as a user waits for it.
  std::string window = windowTitled(title);
  // Waits up to 60 s and keeps handling events, without which the window could not appear. It goes
  // on sampling, so progress shown during the wait is on record. An empty result means that the
  // window did not come.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       window.empty() && std::chrono::steady_clock::now() < until;) {
    interp_.processPendingEvents();
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window = windowTitled(title);
  }
  return window;
}

// Checks that a window stays usable while the model is slow to answer. It collects the button that
// sends, the button that stops and a field to type in, leaves the trial to liveWaitProblems(), and
// then looks for boxes that came although the request was stopped.
std::string Sweep::awaitModel(const SweepStep& step, std::string& acting, SweepRecord& record) {
  if (!models_) return "no model service is set to answer slowly";
  const std::string window = awaitWindow(step.window);
  if (window.empty()) return "no shown window \"" + step.window + "\"";
  acting = window;
  std::vector<std::string> widgets;
  descendants(interp_, window, widgets);
  const auto viewable = [this](const std::string& widget) {
    return interp_.call({"winfo", "viewable", widget}).toBool();
  };
  const auto button = [&](const std::string& label) {
    for (const std::string& widget : widgets) {
      const std::string kind = interp_.call({"winfo", "class", widget}).str();
      if ((kind == "Button" || kind == "TButton") && viewable(widget) &&
          trimmed(interp_.call({widget, "cget", "-text"}).str()) == trimmed(label))
        return ui::Widget(interp_, widget);
    }
    // An empty Widget stands for "not found"; valid() is asked further down, where the message can
    // say which part was missing.
    return ui::Widget();
  };
  WaitingWindow waiting;
  waiting.trigger = button(step.target);
  waiting.stop = button(step.value);
  // The field typed into while the request waits: the first that takes text.
  for (const std::string& widget : widgets) {
    const std::string kind = interp_.call({"winfo", "class", widget}).str();
    if (kind != "Entry" && kind != "TEntry" && kind != "Text") continue;
    if (viewable(widget) && interp_.call({widget, "cget", "-state"}).str() == "normal") {
      waiting.input = ui::Widget(interp_, widget);
      break;
    }
  }
  if (!waiting.trigger.valid()) return "no button \"" + step.target + "\" in \"" + step.window + "\"";
  if (!waiting.stop.valid()) return "no stop \"" + step.value + "\" in \"" + step.window + "\"";
  if (!waiting.input.valid()) return "no field that takes text in \"" + step.window + "\"";
  if (waiting.trigger.text("-state") == "disabled") return "\"" + step.target + "\" is disabled";
  // Counted only once all parts are there, so the numbers in the report are of trials really made.
  ++record.modelWaits;
  ++modelWaitsChecked_;
  const std::size_t askedBefore = answerer_.asked().size();
  std::vector<std::string> problems = liveWaitProblems(interp_, waiting, *models_);
  // The stop leaves the window as before the request: nothing is asked or told meanwhile or after.
  settle(10);
  for (std::size_t at = askedBefore; at < answerer_.asked().size(); ++at) {
    const ui::ScriptedDialogs::Asked& asked = answerer_.asked()[at];
    const bool dialog = asked.kind == "open" || asked.kind == "openmany" || asked.kind == "save" || asked.kind == "folder";
    problems.push_back("the " + asked.kind + (dialog ? " dialog" : " box") + " \"" + asked.title + ": " +
                       oneLine(asked.message, 60) + "\" came while the request waited or after its stop");
  }
  if (!problems.empty()) ++modelWaitsFailed_;
  for (const std::string& problem : problems)
    fail(record, SweepRule::ModelWait, "\"" + step.window + "\" (" + step.target + "): " + problem, window);
  // Findings are in the record by now. A text returned from here would mean that the step could
  // not be made, and run() would then leave out the steps that follow.
  return {};
}

// Closes what was opened since `before`, as a user closes windows. The reversed order takes a
// window before the one it hangs below, whose end would otherwise take it along without its own
// close handler running.
void Sweep::closeWindows(const std::vector<std::string>& before) {
  std::vector<std::string> now = toplevels();
  std::reverse(now.begin(), now.end());
  for (const std::string& window : now) {
    if (contains(before, window) || !interp_.windowExists(window)) continue;
    // The number -1 is given to no entry, so boxes asked while closing are answered and not
    // counted against any entry.
    answerer_.setStep(static_cast<std::size_t>(-1), window);
    // The program's own handler goes first and may tidy up or ask. A window that stays open all
    // the same is destroyed, so that the next entry does not find it.
    const std::string handler = interp_.call({"wm", "protocol", window, "WM_DELETE_WINDOW"}).str();
    if (!handler.empty()) {
      interp_.tryCall({"uplevel", "#0", handler});
      interp_.processPendingEvents();
    }
    if (interp_.windowExists(window)) interp_.tryCall({"destroy", window});
  }
  interp_.processPendingEvents();
}

// Takes one entry from the click to its record: answers and watches are set up, the click and its
// steps are made and judged one by one, then what is left open, the boxes and the errors are
// checked. It may be called again from the hook at the end, which is why state shared through
// members is saved or numbered. A name is run once; a second call returns an empty record.
const SweepRecord& Sweep::run(const SweepEntry& entry) {
  static const SweepRecord none;
  if (seen_.count(entry.name)) return none;
  seen_.insert(entry.name);
  SweepRecord record;
  record.name = entry.name;
  record.depth = depth_ + 1;
  const SweepInput* row = input(entry.name);
  ++counted_;
  if (row && !row->skip.empty()) {
    record.outcome = SweepRecord::Outcome::Skipped;
    record.skipReason = row->skip;
    this->record(std::move(record));
    return records_.back();
  }
  const bool filteredOut = !filter_.empty() && entry.name.find(filter_) == std::string::npos;
  // With a sample of 5 the entries counted 5, 10, 15 run. An entry with a row in the input table
  // runs in any case, as do kept and nested ones. When a filter is set it alone decides, and the
  // count is not looked at.
  const bool sampledOut = sample_ > 1 && !row && counted_ % sample_ != 0;
  if (!entry.keep && record.depth == 1 && (filteredOut || (filter_.empty() && sampledOut))) {
    report_ << "[----] " << entry.name << "  (left out of the sample)\n";
    static SweepRecord notRun;
    return notRun;
  }
  // Entries left out here are counted, and finish() reports them as a failure, so a sweep that ran
  // out of time does not look complete.
  if (remaining() <= 0) {
    report_ << "[----] " << entry.name << "  (left out: the sweep's " << limit_ << " s had run out)\n";
    ++leftOutForTime_;
    static SweepRecord notRun;
    return notRun;
  }
  std::cout << "sweep: " << entry.name << std::endl;
  // The number ties boxes to their entry. The depth is part of it, so a nested entry differs from
  // the one around it: with 12 records the outer gets 1012, and after its record is added the
  // first nested one gets 2013.
  const std::size_t number = records_.size() + 1000 * (depth_ + 1);
  ++depth_;
  const std::vector<std::string> before = toplevels();
  const std::size_t askedFrom = answerer_.asked().size();
  errors_.clear();
  if (row) {
    for (const auto& given : row->answers) answerer_.give(given);
  }
  std::string acting = entry.acting;
  answerer_.setStep(number, acting);
  const std::size_t requestsBefore = requests_ ? requests_() : 0;
  // The windows the entry opens are watched for a live stop button (stopOffered); nested entries
  // watch their own.
  const std::vector<std::string> outerBefore = windowsBeforeEntry_;
  const bool outerRunning = entryRunning_;
  windowsBeforeEntry_ = before;
  entryRunning_ = true;
  const double limit = row && row->limitSeconds > 0 ? std::min<double>(row->limitSeconds, remaining()) : remaining();
  // Lives until run() returns. A nested run adds a trace of its own, and the spacing in sample()
  // keeps the two from doubling the samples.
  const UpdateSampling sampling(interp_, [this] { sample(); });
  const double started = now();
  // Makes the next sample come at once, so the state before the click is on record for
  // checkProgress() to compare with.
  lastSample_ = -1;
  sample();
  std::set<std::string> checked;
  bool finished = true;
  double ended = started;
  // Each action (the click, then each step in what it opened) is a run of its own: it waits for its
  // work to end, then its windows are checked and its progress display judged.
  double actionStarted = started, workStarted = processSeconds();
  const auto settled = [&] {
    finished = settle(limit);
    // settle() returns after 0.3 s of quiet, which are not part of the work: quiet noticed at 5.0
    // s means an end at 4.7 s.
    ended = now() - 0.3;
    checkProgress(actionStarted, ended, processSeconds() - workStarted, record);
    std::vector<std::string> openedNow;
    for (const std::string& window : toplevels())
      if (!contains(before, window)) openedNow.push_back(window);
    checkWindows(openedNow, record, checked);
    if (replay_->clickedThisEntry()) {
      // The probe clicked the window that asked while the entry ran, and the window manager raised
      // it as it does for a user's click, so the windows opened meanwhile may lie below it: they are
      // brought forward, as that user would, instead of having their stacking judged.
      bringForward(openedNow, entry.acting);
    } else {
      checkStacking(openedNow, entry.acting, record);
    }
  };
  std::string clickProblem;
  // These steps prepare the entry, such as filling a field. They run before the clock of the
  // action and the replay probe are started, so neither judges them.
  for (const SweepStep& step : row ? row->before : std::vector<SweepStep>{}) {
    std::string stepActing = acting;
    clickProblem = runStep(step, stepActing);
    if (!clickProblem.empty()) break;
    interp_.processPendingEvents();
  }
  actionStarted = now();
  workStarted = processSeconds();
  // Hands over the windows open at this point, after the preparing steps, so only those the click
  // opens count as new when a box's owner is judged.
  answerer_.setStep(number, acting, toplevels());
  if (clickProblem.empty()) {
    // Armed before the click, with points measured while the window is still as it was. The click
    // only queues its events, and the work starts in settle(), inside the time the probe watches.
    replay_->arm(elsewhereIn(acting), middleOf(acting));
    clickProblem = entry.click();
  }
  if (!clickProblem.empty()) {
    fail(record, SweepRule::Click, clickProblem);
  } else {
    settled();
    for (const SweepStep& step : row ? row->steps : std::vector<SweepStep>{}) {
      if (!finished) break;
      std::string stepActing = acting;
      actionStarted = now();
      workStarted = processSeconds();
      // Taken before the step is made, so that windows it opens count as new for the owner of the
      // boxes they ask.
      std::vector<std::string> windowsBefore = toplevels();
      const std::string problem = step.kind == SweepStep::Kind::AwaitModel ? awaitModel(step, stepActing, record)
                                                                           : runStep(step, stepActing);
      answerer_.setStep(number, stepActing, std::move(windowsBefore));
      if (!problem.empty()) {
        fail(record, SweepRule::Click, problem);
        break;
      }
      // A queued answer starts no work, so there is nothing to wait for or to check.
      if (step.kind != SweepStep::Kind::Answer) settled();
    }
    // A window that opened after the last check (the dialog a step could not get past) is checked too.
    std::vector<std::string> openedLate;
    for (const std::string& window : toplevels())
      if (!contains(before, window)) openedLate.push_back(window);
    checkWindows(openedLate, record, checked);
  }
  // Put back before the nested runs at the end, so each run finds and leaves the watch list of the
  // entry around it as it was.
  windowsBeforeEntry_ = outerBefore;
  entryRunning_ = outerRunning;
  record.clickedMeanwhile = replay_->clickedThisEntry();
  for (const std::string& problem : replay_->disarm()) fail(record, SweepRule::Replay, problem);
  // The subtracted quiet time can put the end before the start for an entry that did nothing, so
  // the result is held at 0. A click that could not be made leaves both equal and gives 0 too.
  record.seconds = std::max(0.0, ended - started);
  if (requests_) record.modelRequests = requests_() - requestsBefore;
  if (!finished) {
    fail(record, SweepRule::Finish, "still running after " + std::to_string(static_cast<int>(limit)) + " s");
  }

  // What the entry left open: its windows, and the main window and the window it acted from.
  for (const std::string& window : toplevels()) {
    if (contains(before, window)) continue;
    record.opened.push_back(window);
    const bool shown = interp_.call({"winfo", "viewable", window}).toBool();
    record.windows.push_back(interp_.call({"wm", "title", window}).str() + " " +
                             std::to_string(integerOf(interp_, {"winfo", "width", window})) + "×" +
                             std::to_string(integerOf(interp_, {"winfo", "height", window})) +
                             (shown ? "" : " (hidden)"));
  }
  // The main window is looked at for each entry, since a dialog's result often shows there, and
  // the acting window as well if it is another one and still exists.
  std::vector<std::string> alsoChecked{"."};
  if (entry.acting != "." && interp_.windowExists(entry.acting)) alsoChecked.push_back(entry.acting);
  for (const std::string& window : alsoChecked) {
    std::vector<std::string> problems;
    if (interp_.windowExists(window) && interp_.call({"winfo", "viewable", window}).toBool()) {
      checkLists(window, problems);
      checkCharts(window, "as the entry left it", record);
    }
    for (const std::string& problem : problems) fail(record, SweepRule::Lists, problem, window);
  }
  for (const std::string& window : alsoChecked) {
    std::vector<std::string> values;
    if (interp_.windowExists(window) && interp_.call({"winfo", "viewable", window}).toBool()) checkValues(window, values);
    for (const std::string& problem : values) fail(record, SweepRule::Values, problem, window);
  }
  // The three box checks read the same stretch of the asked list, from the number noted at the
  // start. They come after the window lists are made, as the last of them builds and destroys a
  // window of its own.
  checkBoxes(askedFrom, number, record);
  checkBoxTexts(askedFrom, number, record);
  checkBoxSizes(askedFrom, number, record);
  checkMenuBar(record);
  for (const std::string& error : errors_) fail(record, SweepRule::Errors, oneLine(error, 300));
  errors_.clear();
  // Emptied for each entry, so a report belongs to the entry during which it was written. Only
  // lines that name a failed background task become failures; other output is dropped.
  const std::string stderrText = static_cast<LockedBuffer*>(errBuffer_.get())->take();
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("后台任务出错") != std::string::npos) fail(record, SweepRule::Errors, oneLine(line, 300));
  }
  // Kept as an index, because the records nested runs add may move the list's elements.
  std::vector<SweepRecord>::size_type index = records_.size();
  record.outcome = record.failures.empty() ? SweepRecord::Outcome::Passed : SweepRecord::Outcome::Failed;
  // checkBoxes() writes a box as its kind, a blank and its title, so a line that begins with
  // "error " is an error box. A refusal that did not come is noted and does not fail the entry,
  // whose outcome is set above.
  if (row && !row->refuses.empty()) {
    const bool refused = std::any_of(record.boxes.begin(), record.boxes.end(),
                                     [](const std::string& box) { return box.rfind("error ", 0) == 0; });
    if (!refused) record.exempted.push_back("expected refusal did not come: " + row->refuses);
  }
  this->record(record);

  // A copy: the nested runs add records of their own.
  if (afterEntry_ && !entry.keep) afterEntry_(SweepRecord(records_[index]));
  // dropGiven() stands first in the condition so that the answers are cleared for an entry without
  // a row too.
  if (answerer_.dropGiven() > 0 && row) report_ << "       (answers of the input table left unused)\n";
  if (!entry.keep) {
    closeWindows(before);
    // Only the outermost entry restores the program; a nested one works in windows the outer entry
    // opened and still needs.
    if (restore_ && depth_ == 1) restore_();
    interp_.processPendingEvents();
  }
  --depth_;
  return records_[index];
}

// Judges a window that is open already, without any click. The name is marked as seen, so a later
// entry of the same name is not run.
void Sweep::checkWindow(const std::string& name, const std::string& window) {
  SweepRecord record;
  record.name = name;
  seen_.insert(name);
  std::set<std::string> checked;
  interp_.call({"update"});
  checkWindows({window}, record, checked);
  record.windows.push_back(interp_.call({"wm", "title", window}).str() + " " +
                           std::to_string(integerOf(interp_, {"winfo", "width", window})) + "×" +
                           std::to_string(integerOf(interp_, {"winfo", "height", window})));
  record.outcome = record.failures.empty() ? SweepRecord::Outcome::Passed : SweepRecord::Outcome::Failed;
  this->record(std::move(record));
}

// Writes the record to the report, notes its failures for summary() and stores it. The record is
// moved last, after all its texts have been read.
void Sweep::record(SweepRecord one) {
  const char* mark = one.outcome == SweepRecord::Outcome::Passed   ? "[PASS]"
                     : one.outcome == SweepRecord::Outcome::Failed ? "[FAIL]"
                                                                   : "[SKIP]";
  std::ostringstream line;
  line << mark << " " << one.name;
  if (one.outcome == SweepRecord::Outcome::Skipped) {
    line << "  skipped: " << one.skipReason;
  } else {
    line << "  " << std::fixed << std::setprecision(2) << one.seconds << " s";
    if (one.clickedMeanwhile) line << "  clicked meanwhile";
    if (one.modelRequests > 0) line << "  model requests: " << one.modelRequests;
    if (one.modelWaits > 0) line << "  windows checked waiting for the model: " << one.modelWaits;
    if (!one.windows.empty()) {
      line << "  windows:";
      for (const std::string& window : one.windows) line << " [" << window << "]";
    }
    if (!one.boxes.empty()) {
      line << "  boxes:";
      for (const std::string& box : one.boxes) line << " [" << box << "]";
    }
  }
  report_ << line.str() << "\n";
  for (const std::string& failure : one.failures) {
    report_ << "       ✗ " << failure << "\n";
    failureLines_.push_back(one.name + " — " + failure);
  }
  for (const std::string& exempt : one.exempted) report_ << "       ○ " << exempt << "\n";
  // Flushed after each entry, so the report tells how far the sweep came even if the program
  // crashes in the next one.
  report_.flush();
  records_.push_back(std::move(one));
}

// Counts what is on record: an entry left out by the filter, the sample or the time has no record
// and is in none of the three numbers.
std::string Sweep::summary() const {
  std::size_t passed = 0, failed = 0, skipped = 0;
  for (const SweepRecord& one : records_) {
    if (one.outcome == SweepRecord::Outcome::Passed) ++passed;
    if (one.outcome == SweepRecord::Outcome::Failed) ++failed;
    if (one.outcome == SweepRecord::Outcome::Skipped) ++skipped;
  }
  std::string text = std::to_string(passed) + " entries passed, " + std::to_string(failed) + " failed, " +
                     std::to_string(skipped) + " skipped";
  for (const std::string& failure : failureLines_) text += "\n  " + failure;
  return text;
}

std::string Sweep::finish() {
  std::size_t passed = 0, failed = 0, skipped = 0, exemptions = 0, clickedMeanwhile = 0, modelEntries = 0,
              modelRequests = 0;
  for (const SweepRecord& one : records_) {
    if (one.modelRequests > 0) ++modelEntries;
    modelRequests += one.modelRequests;
    if (one.outcome == SweepRecord::Outcome::Passed) ++passed;
    if (one.outcome == SweepRecord::Outcome::Failed) ++failed;
    if (one.outcome == SweepRecord::Outcome::Skipped) ++skipped;
    exemptions += one.exempted.size();
    if (one.clickedMeanwhile) ++clickedMeanwhile;
  }
  // If no box has a recorded owner, the owner rule passed without having been tried, and the
  // report says so.
  const bool owners = std::any_of(answerer_.contexts().begin(), answerer_.contexts().end(),
                                  [](const SweepAnswerer::Context& c) { return c.ownerRecorded; });
  if (leftOutForTime_ > 0) {
    // Added to the failure lines, so summary() has to be called after finish() to show it.
    failureLines_.push_back("the sweep's time (" + std::to_string(static_cast<int>(limit_)) + " s) ran out: " +
                            std::to_string(leftOutForTime_) + " entries left out");
  }
  std::ostringstream closing;
  closing << passed << " entries passed, " << failed << " failed, " << skipped << " skipped";
  if (leftOutForTime_ > 0) closing << ", " << leftOutForTime_ << " left out for time";
  report_ << "\n";
  if (!owners) report_ << "box owner: not checked, the dialogs service records no owner\n";
  if (!menuBarNote_.empty()) report_ << "menu bar height: not checked, " << menuBarNote_ << "\n";
  report_ << exemptions << " rule checks skipped by the input table\n";
  if (requests_) report_ << modelEntries << " entries asked the model service (" << modelRequests << " requests)\n";
  report_ << modelWaitsChecked_ << " model windows checked waiting for a slow answer (live, counting, stopped at once), "
          << modelWaitsFailed_ << " of them failed\n";
  report_ << clickedMeanwhile << " entries kept the window's thread long enough to be clicked meanwhile ("
          << replay_->clicksMade() << " clicks)\n";
  report_ << closing.str() << "\n";
  report_.flush();
  return closing.str();
}

// ------------------------------------------------------------------------------------ data

table::Table sweepExport(ExportKind kind, std::size_t rows, uint64_t seed) {
  // Builds on a generated export and changes it towards what real files hold: long report codes,
  // dates over four years, long narratives and, for drug reports, columns of review results. The
  // choices hang on hashes of the report code and on row numbers, so the same input gives the same
  // table in each run of one build.
  ExportOptions options;
  options.qualityColumns = true;
  const table::Table exported = generateExport(kind, rows, seed, options);
  const std::string codeName = kind == ExportKind::Device ? "报告编码"
                               : kind == ExportKind::Drug ? "报告表编码"
                                                          : "报告表编号";
  const std::string narrative = kind == ExportKind::Device ? "使用过程"
                                : kind == ExportKind::Drug ? "不良反应过程描述"
                                                           : "";
  // Report codes of 20 digits: zeros after the year, the same for every row of a report.
  const auto widened = [](std::string text) {
    // Zeros go in before the last eight characters: "202312345678" has 12, so eight zeros after
    // "2023" make 20. Codes shorter than 8 or already 20 long stay as they are.
    if (text.size() >= 8 && text.size() < 20) text.insert(text.size() - 8, std::string(20 - text.size(), '0'));
    return text;
  };
  // Two of every four reports go back two years, so the dates span four.
  const std::size_t code = exported.position(codeName);
  // Decided from the hash of the code and not from the row, so all rows of one report move
  // together and its dates keep their distance from each other.
  std::vector<bool> earlier(exported.rowCount());
  for (std::size_t row = 0; row < exported.rowCount(); ++row)
    earlier[row] = std::hash<std::string>{}(exported.text(row, code)) % 4 < 2;
  table::Table out(exported.rowCount());
  constexpr int64_t kTwoYears = 730 * table::kNsPerDay;
  for (std::size_t c = 0; c < exported.columnCount(); ++c) {
    const std::string& name = exported.name(c);
    const table::Column& column = exported.column(c);
    if (name == codeName && column.type() == table::ColumnType::Text) {
      table::TextColumnBuilder codes;
      for (std::size_t row = 0; row < exported.rowCount(); ++row) {
        if (column.isMissing(row)) {
          codes.appendMissing();
        } else {
          codes.append(widened(std::string(column.textAt(row))));
        }
      }
      out.append(name, codes.finish());
    } else if (column.type() == table::ColumnType::DateTime) {
      std::vector<int64_t> values(column.int64s().begin(), column.int64s().end());
      for (std::size_t row = 0; row < values.size(); ++row) {
        // The mark for a missing date is a value of its own and has to stay exactly that; moved
        // back two years it would read as a date.
        if (values[row] != table::Column::kNaT && earlier[row]) values[row] -= kTwoYears;
      }
      out.append(name, table::Column::datetimes(std::move(values)));
    } else if (name == narrative && column.type() == table::ColumnType::Text) {
      // A long account in some rows, as reporters write them: several hundred characters over lines.
      table::TextColumnBuilder texts;
      for (std::size_t row = 0; row < exported.rowCount(); ++row) {
        if (column.isMissing(row)) {
          texts.appendMissing();
          continue;
        }
        std::string text(column.textAt(row));
        // Rows 3, 20, 37 and so on get twelve copies of their text, with a line break after the
        // fourth, eighth and twelfth.
        if (row % 17 == 3) {
          std::string longer;
          for (int times = 0; times < 12; ++times) longer += text + (times % 4 == 3 ? "\n" : "");
          text = longer;
        }
        texts.append(text);
      }
      out.append(name, texts.finish());
    } else {
      out.append(name, column);
    }
  }
  if (kind == ExportKind::Drug) {
    // The causality of each level of review, more often missing the higher the level.
    static const std::vector<std::string> kLevels = {"评价状态", "县评价", "市评价", "省评价", "国家评价"};
    static const std::vector<std::string> kCausality = {"肯定", "很可能", "可能", "可能无关", "待评价", "无法评价"};
    for (std::size_t level = 0; level < kLevels.size(); ++level) {
      table::TextColumnBuilder texts;
      for (std::size_t row = 0; row < out.rowCount(); ++row) {
        const std::size_t draw = std::hash<std::string>{}(exported.text(row, code) + kLevels[level]);
        // The share of missing values grows with the level: 1, 3, 5, 7 and 9 of 10. A draw of 57
        // leaves 7, which is missing at level 4, as 7 is less than 9, and present at level 3,
        // where 7 is not less than 7.
        if (draw % 10 < 1 + 2 * level) {
          texts.appendMissing();
        } else {
          // Divides by 10 first, so the choice does not hang on the digit that decided about
          // missing: 57 gives 5, which picks the last of the six texts.
          texts.append(kCausality[draw / 10 % kCausality.size()]);
        }
      }
      out.append(kLevels[level], texts.finish());
    }
  }
  return out;
}

// Returns the tables together with the files written from them, so a test can compare what a
// program shows with what went in. The second seed differs, so the two exports are not drawn from
// the same numbers.
SweepExports writeSweepExports(const fs::path& folder, uint64_t seed) {
  fs::create_directories(folder);
  SweepExports exports;
  exports.deviceFile = folder / platform::pathFromUtf8("器械不良事件报告.xlsx");
  exports.drugFile = folder / platform::pathFromUtf8("药品不良反应报告.xlsx");
  exports.device = sweepExport(ExportKind::Device, kSweepRows, seed);
  exports.drug = sweepExport(ExportKind::Drug, kSweepRows, seed + 1);
  writeExport(exports.deviceFile, exports.device, ExportFormat::Xlsx);
  writeExport(exports.drugFile, exports.drug, ExportFormat::Xlsx);
  return exports;
}

// The reference points into the vector, so it holds only until the next row is added: fill one row
// before asking for another.
SweepInput& inputRow(std::vector<SweepInput>& rows, std::string entry) {
  rows.emplace_back();
  rows.back().entry = std::move(entry);
  return rows.back();
}

namespace {

// Where the reports go: $VELTORA_SWEEP_REPORTS (created), else `folder`.
fs::path reportFolder(const fs::path& folder) {
  // A variable set to nothing counts as not set.
  const char* chosen = std::getenv("VELTORA_SWEEP_REPORTS");
  if (!chosen || !*chosen) return folder;
  fs::create_directories(chosen);
  return chosen;
}

}  // namespace

// Puts together what one program's sweep needs. The answerer takes the place of the program's
// dialogs before the sweep is made, and the service it replaces is kept so that the destructor can
// put it back.
SweepSession::SweepSession(const std::string& program, const fs::path& folder, uint64_t seed)
    : exports(writeSweepExports(scratch / "data", seed)),
      answerer(std::make_shared<SweepAnswerer>(interp, scratch / "answers")),
      previousDialogs(ui::installDialogs(answerer)),
      sweep(interp, *answerer, program, reportFolder(folder) / (program + "-sweep.txt")),
      console(reportFolder(folder) / (program + "-console.txt")) {
  // From here on, what the program would open on the desktop goes to the session's own opener, so
  // a sweep starts no other applications.
  platform::setDesktopOpener(&opener);
  models.setDefault(FakeChatService::toolAnswer);
  sweep.setRequestCounter([this] { return models.requestCount(); });
  sweep.setModelService(&models);
  sweep.chooseFromEnvironment(kSweepSample);
  // Written through after each output, so the console file is complete up to a crash.
  console << std::unitbuf;
}

// Writes the settings anew and points all three service addresses at the session's fake service,
// so requests made with these settings stay on this machine's test service.
void SweepSession::pointModelsAt(const fs::path& folder) const {
  fs::create_directories(folder);
  std::ofstream settings(folder / "models.cfg", std::ios::trunc);
  for (const char* key : {"deepseek_url", "kimi_url", "cloud_deepseek_url"}) settings << key << "=" << models.url() << "\n";
}

SweepSession::~SweepSession() {
  // The opener is a member and is destroyed after this body, so the pointer to it has to be taken
  // back first; the dialogs installed before the session return for the same reason.
  platform::setDesktopOpener(nullptr);
  ui::installDialogs(previousDialogs);
}

}  // namespace veltora::testing
