#include "core/ui/widgets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "core/table/view_text.h"

namespace veltora::ui {

namespace {

std::atomic<unsigned long> g_nextWidget{0};
std::atomic<unsigned long> g_nextVariable{0};

void appendOptions(std::vector<Obj>& words, const Options& options) {
  for (const auto& [name, value] : options) {
    words.emplace_back(name);
    words.push_back(value);
  }
}

std::string childPath(const std::string& parent, const std::string& name) {
  return parent == "." ? "." + name : parent + "." + name;
}

}  // namespace

// ------------------------------------------------------------------------------------------- Widget

Obj Widget::call(std::initializer_list<Obj> words) const { return call(std::vector<Obj>(words)); }

Obj Widget::call(const std::vector<Obj>& words) const {
  std::vector<Obj> all;
  all.reserve(words.size() + 1);
  all.emplace_back(path_);
  all.insert(all.end(), words.begin(), words.end());
  return interp_->call(all);
}

void Widget::configure(const Options& options) const {
  if (options.empty()) return;
  std::vector<Obj> words{Obj("configure")};
  appendOptions(words, options);
  call(words);
}

Obj Widget::cget(const std::string& option) const { return call({"cget", option}); }

void Widget::setCallback(const std::string& option, Callback callback) const {
  std::string name = interp_->command(path_, std::move(callback));
  configure({{option, name}});
}

void Widget::setCommand(std::function<void()> onCommand) const {
  std::string name = interp_->command(path_, std::move(onCommand));
  configure({{"-command", name}});
}

void Widget::pack(const Options& options) const {
  std::vector<Obj> words{Obj("pack"), Obj(path_)};
  appendOptions(words, options);
  interp_->call(words);
}

void Widget::grid(const Options& options) const {
  std::vector<Obj> words{Obj("grid"), Obj(path_)};
  appendOptions(words, options);
  interp_->call(words);
}

void Widget::destroy() const { interp_->call({"destroy", path_}); }

bool Widget::exists() const { return interp_ && interp_->windowExists(path_); }

void Widget::focus() const { interp_->call({"focus", path_}); }

void Widget::bind(const std::string& sequence, Callback callback,
                  const std::vector<std::string>& fields, bool add) const {
  interp_->bind(path_, sequence, std::move(callback), fields, add, path_);
}

void Widget::bind(const std::string& sequence, std::function<void()> callback) const {
  bind(sequence, Callback([callback = std::move(callback)](const CallbackArgs&) {
         callback();
         return std::string();
       }));
}

void Widget::generate(const std::string& sequence, const Options& options) const {
  std::vector<Obj> words{Obj("event"), Obj("generate"), Obj(path_), Obj(sequence)};
  appendOptions(words, options);
  interp_->call(words);
}

std::vector<Widget> Widget::children() const {
  std::vector<Widget> result;
  for (const std::string& child : interp_->call({"winfo", "children", path_}).strings()) {
    result.emplace_back(*interp_, child);
  }
  return result;
}

std::string Widget::widgetClass() const { return interp_->call({"winfo", "class", path_}).str(); }
int Widget::width() const {
  return static_cast<int>(interp_->call({"winfo", "width", path_}).toInt());
}
int Widget::height() const {
  return static_cast<int>(interp_->call({"winfo", "height", path_}).toInt());
}

Widget createWidget(const std::string& type, const Widget& parent, const Options& options,
                    const std::string& name) {
  std::string path =
      childPath(parent.path(), name.empty() ? "w" + std::to_string(++g_nextWidget) : name);
  std::vector<Obj> words{Obj(type), Obj(path)};
  appendOptions(words, options);
  parent.interp().call(words);
  return Widget(parent.interp(), path);
}

Widget mainWindow(Interp& interp) { return Widget(interp, "."); }

// ----------------------------------------------------------------------------------------- Toplevel

Toplevel Toplevel::create(const Widget& parent, const Options& options) {
  Toplevel window(createWidget("toplevel", parent, options));
  // A window manager may stack a new window below the window that has the focus: openbox does so
  // when the window's layer changes (the raise-by-topmost idiom, `-topmost 1` then 0) before the
  // focus has come to it, so a tool window could open hidden behind the maximised main window that
  // asked for it. Each time it is mapped, the window is raised once the code that shows it has
  // returned, after whatever it asked of the window manager, so it opens above the windows there are.
  // Tk's own script, with only its %W field substituted (Tk quotes it): a timer, not an idle task,
  // since the window is mapped inside `update idletasks` in the code that shows it.
  window.interp().call({"bind", window.path(), "<Map>",
                        "+if {[string equal [winfo toplevel %W] %W]} {after 0 [list catch [list raise %W]]}"});
  window.interp().noteShown(window.path());
  return window;
}

void Toplevel::title(const std::string& title) const { interp_->call({"wm", "title", path_, title}); }
std::string Toplevel::title() const { return interp_->call({"wm", "title", path_}).str(); }
void Toplevel::geometry(const std::string& geometry) const {
  interp_->call({"wm", "geometry", path_, geometry});
}
std::string Toplevel::geometry() const { return interp_->call({"wm", "geometry", path_}).str(); }

namespace {

// The offset that centres `size` on `screen`, rounded as asked.
long long centredOffset(int screen, int size, Rounding rounding) {
  const double exact = (screen - size) / 2.0;
  return static_cast<long long>(rounding == Rounding::Down ? std::floor(exact) : std::trunc(exact));
}

}  // namespace

std::string centredGeometry(int screenWidth, int screenHeight, int width, int height,
                            Rounding rounding) {
  return std::to_string(width) + "x" + std::to_string(height) + "+" +
         std::to_string(centredOffset(screenWidth, width, rounding)) + "+" +
         std::to_string(centredOffset(screenHeight, height, rounding));
}

std::string geometryOnScreen(int screenWidth, int screenHeight, int width, int height, Rounding rounding) {
  // Per direction: the size when it fits with the window manager's frame, centred; else the screen
  // less the frame, from the screen's edge.
  const auto axis = [rounding](int screen, int frame, int size) -> std::pair<int, long long> {
    if (size + frame <= screen) return {size, centredOffset(screen, size, rounding)};
    return {std::max(1, screen - frame), 0};
  };
  const auto [w, x] = axis(screenWidth, kWindowFrameWidth, width);
  const auto [h, y] = axis(screenHeight, kWindowFrameHeight, height);
  return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

void Toplevel::center(int width, int height, Rounding rounding) const {
  auto [screenWidth, screenHeight] = screenSize(*interp_);
  geometry(geometryOnScreen(screenWidth, screenHeight, width, height, rounding));
}

void Toplevel::fitContent(int width, int height, Rounding rounding) const {
  interp_->updateIdleTasks();
  const int wanted = static_cast<int>(interp_->call({"winfo", "reqwidth", path_}).toInt());
  const int wantedHeight = static_cast<int>(interp_->call({"winfo", "reqheight", path_}).toInt());
  if (wanted <= width && wantedHeight <= height) return;
  center(std::max(width, wanted), std::max(height, wantedHeight), rounding);
}

void Toplevel::transient(const Widget& master) const {
  if (interp_->call({"winfo", "viewable", master.path()}).toInt() == 0) return;
  interp_->call({"wm", "transient", path_, master.path()});
}

void Toplevel::topmost(bool on) const {
  interp_->call({"wm", "attributes", path_, "-topmost", on ? 1 : 0});
}

void Toplevel::protocol(const std::string& name, std::function<void()> handler) const {
  std::string command = interp_->command(path_, std::move(handler));
  interp_->call({"wm", "protocol", path_, name, command});
}

void Toplevel::withdraw() const { interp_->call({"wm", "withdraw", path_}); }
void Toplevel::deiconify() const {
  interp_->call({"wm", "deiconify", path_});
  interp_->noteShown(path_);
}
void Toplevel::raise() const {
  interp_->call({"raise", path_});
  interp_->noteShown(path_);
}
void Toplevel::resizable(bool width, bool height) const {
  interp_->call({"wm", "resizable", path_, width ? 1 : 0, height ? 1 : 0});
}

// ------------------------------------------------------------------------------------- ScrolledText

ScrolledText ScrolledText::create(const Widget& parent, const Options& textOptions) {
  ScrolledText result;
  result.frame = createWidget("frame", parent);
  result.text = createWidget("text", result.frame, textOptions);
  result.scrollbar = createWidget("ttk::scrollbar", result.frame, {{"-orient", "vertical"}});
  // Tk's own scroll protocol, wired with the widgets' own commands: no callback needed.
  result.text.configure({{"-yscrollcommand", Obj::list({result.scrollbar.path(), "set"})}});
  result.scrollbar.configure({{"-command", Obj::list({result.text.path(), "yview"})}});
  result.scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  result.text.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  return result;
}

void appendText(const Widget& text, std::string_view content) {
  constexpr std::size_t kPiece = 8192;  // bytes; ~8,000 characters of ASCII, ~2,700 of CJK
  if (content.size() <= kPiece) {
    text.call({"insert", "end-1c", content});
    return;
  }
  // The first piece takes the tag the last one of the text does not have, so the two never merge.
  const std::vector<std::string> last = text.call({"tag", "names", "end-2c"}).strings();
  bool second = std::find(last.begin(), last.end(), "piece0") != last.end();
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = std::min(content.size(), start + kPiece);
    while (end < content.size() && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80) ++end;
    text.call({"insert", "end-1c", content.substr(start, end - start), second ? "piece1" : "piece0"});
    second = !second;
    start = end;
  }
}

std::vector<std::size_t> softBreaks(std::string_view content, std::size_t maxChars) {
  std::vector<std::size_t> breaks;
  const auto isLead = [&content](std::size_t at) { return (static_cast<unsigned char>(content[at]) & 0xC0) != 0x80; };
  std::size_t chars = 0;          // characters of the current line so far
  std::size_t blank = 0;          // the byte after the last blank of the line's second half, or 0
  for (std::size_t at = 0; at < content.size(); ++at) {
    const char byte = content[at];
    if (byte == '\n') {
      chars = 0;
      blank = 0;
      continue;
    }
    if (!isLead(at)) continue;
    if (chars == maxChars) {
      const std::size_t cut = blank != 0 ? blank : at;
      breaks.push_back(cut);
      // The new line holds the characters from the cut on.
      chars = 0;
      for (std::size_t back = cut; back < at; ++back) chars += isLead(back) ? 1 : 0;
      blank = 0;
    }
    ++chars;
    if (byte == ' ' && chars > maxChars / 2) blank = at + 1;
  }
  return breaks;
}

namespace {

constexpr const char* kSoftBreakTag = "softbreak";

// The line number of a text index "line.char".
long indexLine(const std::string& index) { return std::stol(index.substr(0, index.find('.'))); }

std::string selectedText(const Widget& text);

// The PRIMARY selection of a read-only text: Tk asks for it in pieces (a character offset and a
// most number of characters); the selected text is made once, when the first piece is asked.
struct SelectionPieces {
  std::string text;
  std::size_t chars = 0;  // the character offset of `bytes`
  std::size_t bytes = 0;

  std::string piece(const Widget& widget, std::size_t offset, std::size_t count) {
    if (offset == 0) {
      text = widget.call({"tag", "ranges", "sel"}).elements().empty() ? std::string()
                                                                       : selectedText(widget);
    }
    if (offset < chars || offset == 0) chars = bytes = 0;
    const auto advance = [this](std::size_t at, std::size_t n) {
      for (; n > 0 && at < text.size(); --n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      }
      return at;
    };
    bytes = advance(bytes, offset - chars);
    chars = offset;
    return text.substr(bytes, advance(bytes, count) - bytes);
  }
};

// A read-only text longer than kWindowedTextBytes: the widget holds a window of its shown lines (the
// lines the soft breaks make) around the view, at most about kWindowBytes, so that Tk lays out and
// measures a bounded text whatever the content's size. The whole content stays here; the scroll bar
// shows and moves the view over the whole of it, and the window is loaded again around the view
// when the view comes near the window's edge.
struct WindowedText {
  Widget text;
  Widget scrollbar;            // invalid when the text has no scroll bar of its own
  std::string plainYScroll;    // the text's -yscrollcommand and the scroll bar's -command before
  std::string plainScrollbarCommand;
  std::string content;
  std::vector<std::size_t> starts;  // the byte offset of each shown line
  std::vector<bool> soft;           // whether the shown line ends in a soft break (else a newline)
  std::size_t first = 0;            // the shown lines the widget holds, [first, last)
  std::size_t last = 0;
  bool reloadPending = false;

  std::size_t lineStart(std::size_t line) const { return line < starts.size() ? starts[line] : content.size(); }
  // The end of a shown line's own text: before its newline or at its soft break.
  std::size_t lineEnd(std::size_t line) const {
    if (line + 1 >= starts.size()) return content.size();
    return soft[line] ? starts[line + 1] : starts[line + 1] - 1;
  }
  std::size_t loadedBegin() const { return lineStart(first); }
  std::size_t loadedEnd() const { return last >= starts.size() ? content.size() : lineStart(last); }
  std::size_t lineOf(std::size_t byte) const {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin()) - 1;
  }

  // The byte offset in `content` of the widget index `index`.
  std::size_t byteOf(const std::string& index) const {
    const std::string at = text.call({"index", index}).str();
    const std::size_t dot = at.find('.');
    const std::size_t line = std::min(last - 1, first + std::stoul(at.substr(0, dot)) - 1);
    std::size_t chars = std::stoul(at.substr(dot + 1));
    std::size_t byte = lineStart(line);
    const std::size_t end = lineEnd(line);
    for (; chars > 0 && byte < end; --chars) {
      ++byte;
      while (byte < end && (static_cast<unsigned char>(content[byte]) & 0xC0) == 0x80) ++byte;
    }
    return byte;
  }
  // The widget index of a byte offset inside the loaded lines.
  std::string indexOf(std::size_t byte) const {
    const std::size_t line = std::clamp(lineOf(byte), first, last - 1);
    const std::size_t start = lineStart(line);
    byte = std::clamp(byte, start, lineEnd(line));
    std::size_t chars = 0;
    for (std::size_t at = start; at < byte; ++at) chars += (static_cast<unsigned char>(content[at]) & 0xC0) != 0x80 ? 1 : 0;
    return std::to_string(line - first + 1) + "." + std::to_string(chars);
  }

  // Puts the shown lines around `line` into the widget: about kWindowBytes, half before it where
  // the content has them.
  std::pair<std::size_t, std::size_t> windowAround(std::size_t line) const {
    const std::size_t count = starts.size();
    line = std::min(line, count - 1);
    std::size_t from = line;
    while (from > 0 && lineStart(line) - lineStart(from - 1) <= kWindowBytes / 2) --from;
    std::size_t to = line + 1;
    while (to < count && lineStart(to + 1) - lineStart(from) <= kWindowBytes) ++to;
    while (from > 0 && lineStart(to) - lineStart(from - 1) <= kWindowBytes) --from;
    return {from, to};
  }
  void load(std::size_t line) {
    std::tie(first, last) = windowAround(line);
    text.configure({{"-state", "normal"}});
    text.call({"delete", "1.0", "end"});
    std::vector<Obj> words{Obj("insert"), Obj("end-1c")};
    for (std::size_t l = first; l < last; ++l) {
      words.emplace_back(std::string_view(content).substr(lineStart(l), lineEnd(l) - lineStart(l)));
      words.emplace_back("");
      if (l + 1 == last) break;  // the last loaded line without its line end
      words.emplace_back("\n");
      words.emplace_back(soft[l] ? kSoftBreakTag : "");
    }
    text.call(words);
    text.configure({{"-state", "disabled"}});
  }

  // Loads the lines around `line`, keeping the marks (the insertion cursor, the selection's anchor)
  // and the selection where they are in the content (as far as the lines loaded hold them).
  void loadKeeping(std::size_t line) {
    std::vector<std::pair<std::string, std::size_t>> marks;
    for (const std::string& mark : text.call({"mark", "names"}).strings())
      if (mark != "current") marks.emplace_back(mark, byteOf(mark));
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    if (allSelected()) {
      selection.emplace(0, content.size());
    } else if (!text.call({"tag", "ranges", "sel"}).elements().empty()) {
      selection.emplace(byteOf("sel.first"), byteOf("sel.last"));
    }
    load(line);
    for (const auto& [mark, byte] : marks)
      text.call({"mark", "set", mark, indexOf(std::clamp(byte, loadedBegin(), loadedEnd()))});
    if (selection) {
      const std::size_t from = std::max(selection->first, loadedBegin());
      const std::size_t to = std::min(selection->second, loadedEnd());
      if (from < to) text.call({"tag", "add", "sel", indexOf(from), indexOf(to)});
    }
  }

  // Loads the window around the view's top line again, keeping the view.
  // Loads the window around the view's middle again, keeping the view. A view as tall as the
  // window's margins (a screen of tiny characters) leaves it as it is once it is around the view.
  void reload() {
    const std::size_t top = byteOf("@0,0");
    const std::size_t bottom = byteOf("@0," + std::to_string(std::max(0, text.height() - 1)));
    const std::size_t middle = lineOf(top + (std::max(bottom, top) - top) / 2);
    if (windowAround(middle) == std::make_pair(first, last)) return;
    loadKeeping(middle);
    text.call({"yview", indexOf(top)});
  }

  // Tk reports a new view (as fractions of what the widget holds, by its estimates of the lines'
  // heights): the scroll bar gets it as fractions of the whole content, by the bytes before the
  // view's first and last characters; a view near the edge of the loaded lines has them loaded
  // again around it, after this call (Tk is redrawing when it reports the view).
  void viewChanged(double top, double bottom) {
    const std::size_t keep = kWindowBytes / 4;  // the view stays this far from the window's edges
    const double whole = static_cast<double>(content.size());
    const std::size_t topByte = byteOf("@0,0");
    const std::size_t bottomByte = byteOf("@0," + std::to_string(std::max(0, text.height() - 1)));
    const double wholeTop = first == 0 && top <= 0 ? 0.0 : static_cast<double>(topByte) / whole;
    const double wholeBottom =
        last == starts.size() && bottom >= 1 ? 1.0 : std::max(wholeTop, static_cast<double>(bottomByte) / whole);
    if (scrollbar.valid() && scrollbar.exists()) scrollbar.call({"set", wholeTop, wholeBottom});
    const bool nearTop = first > 0 && topByte < loadedBegin() + keep;
    const bool nearBottom = last < starts.size() && bottomByte + keep > loadedEnd();
    if (reloadPending || !(nearTop || nearBottom)) return;
    reloadPending = true;
    const std::weak_ptr<bool> alive = token;
    text.interp().after(0, [this, alive] {
      if (alive.expired()) return;
      reloadPending = false;
      if (text.exists()) reload();
    });
  }

  // The scroll bar's `moveto fraction` (the view's top at that fraction of the content's bytes) and
  // `scroll number units|pages`.
  void scroll(const CallbackArgs& args) {
    if (args.empty()) return;
    if (args[0] == "scroll" && args.size() >= 3) {
      text.call({"yview", "scroll", args[1], args[2]});
      return;
    }
    if (args[0] != "moveto" || args.size() < 2) return;
    const double fraction = std::clamp(std::stod(args[1]), 0.0, 1.0);
    if (fraction >= 1) {
      if (last < starts.size()) loadKeeping(starts.size() - 1);
      text.call({"yview", "moveto", 1.0});
      return;
    }
    const auto target = std::min(content.size(), static_cast<std::size_t>(fraction * static_cast<double>(content.size())));
    const std::size_t keep = kWindowBytes / 4;
    const bool inside = target >= loadedBegin() && target <= loadedEnd() && (first == 0 || target >= loadedBegin() + keep) &&
                        (last == starts.size() || target + keep <= loadedEnd());
    if (!inside) loadKeeping(lineOf(target));
    text.call({"yview", indexOf(target)});
  }

  // Ctrl+Home and Ctrl+End: the insertion cursor to the start or the end of the whole content.
  void goTo(bool end) {
    selectAll = false;
    load(end ? starts.size() - 1 : 0);
    text.call({"tag", "remove", "sel", "1.0", "end"});
    text.call({"mark", "set", "insert", end ? "end-1c" : "1.0"});
    text.call({"see", "insert"});
  }

  // Select all (<<SelectAll>>, Ctrl+/) selects the whole content: it stays so while the widget's
  // selection is all it holds.
  bool selectAll = false;
  bool allSelected() const {
    if (!selectAll) return false;
    const std::vector<std::string> ranges = text.call({"tag", "ranges", "sel"}).strings();
    return ranges.size() == 2 && text.call({"compare", ranges[0], "==", "1.0"}).toBool() &&
           text.call({"compare", ranges[1], ">=", "end-1c"}).toBool();
  }

  std::shared_ptr<bool> token = std::make_shared<bool>(true);  // gone with this view
};

// The windowed read-only texts, by interpreter and widget path.
std::map<std::pair<const Interp*, std::string>, std::shared_ptr<WindowedText>>& windowedTexts() {
  static std::map<std::pair<const Interp*, std::string>, std::shared_ptr<WindowedText>> texts;
  return texts;
}

std::shared_ptr<WindowedText> windowedText(const Widget& text) {
  const auto found = windowedTexts().find({&text.interp(), text.path()});
  return found == windowedTexts().end() ? nullptr : found->second;
}

// The selected text as it came; all of a long text when the user selected all.
std::string selectedText(const Widget& text) {
  if (const auto view = windowedText(text); view && view->allSelected()) return view->content;
  return readOnlyText(text, "sel.first", "sel.last");
}

// Copying gives the text as it came: the clipboard (<<Copy>>, before the Text class's own copy)
// and the PRIMARY selection, which Tk would otherwise serve from the widget's content.
void copyWithoutSoftBreaks(const Widget& text) {
  text.bind("<<Copy>>", [text](const CallbackArgs&) {
    if (text.call({"tag", "ranges", "sel"}).elements().empty()) return std::string("break");
    const std::string copied = selectedText(text);
    text.interp().call({"clipboard", "clear", "-displayof", text.path()});
    text.interp().call({"clipboard", "append", "-displayof", text.path(), "--", copied});
    return std::string("break");
  });
  auto pieces = std::make_shared<SelectionPieces>();
  const std::string handler = text.interp().command(text.path(), [text, pieces](const CallbackArgs& args) {
    return pieces->piece(text, std::stoul(args.at(0)), std::stoul(args.at(1)));
  });
  for (const char* type : {"STRING", "UTF8_STRING"})
    text.interp().call({"selection", "handle", "-selection", "PRIMARY", "-type", type, text.path(), handler});
}

// Ends the windowed view of `text`, if it has one: its scrolling wired back as it was.
void endWindowedText(const Widget& text) {
  const std::shared_ptr<WindowedText> view = windowedText(text);
  if (!view) return;
  windowedTexts().erase({&text.interp(), text.path()});
  text.configure({{"-yscrollcommand", view->plainYScroll}});
  if (view->scrollbar.valid() && view->scrollbar.exists())
    view->scrollbar.configure({{"-command", view->plainScrollbarCommand}});
  for (const char* key : {"<Control-Home>", "<Control-End>", "<<SelectAll>>"}) text.interp().call({"bind", text.path(), key, ""});
}

}  // namespace

void showReadOnlyText(const Widget& text, std::string_view content) {
  endWindowedText(text);
  text.configure({{"-state", "normal"}});
  text.call({"delete", "1.0", "end"});
  copyWithoutSoftBreaks(text);
  if (content.size() > kWindowedTextBytes) {
    auto view = std::make_shared<WindowedText>();
    view->text = text;
    view->content.assign(content);
    const std::vector<std::size_t> breaks = softBreaks(content);
    view->starts.push_back(0);
    auto cut = breaks.begin();
    for (std::size_t at = 0;;) {
      const std::size_t newline = content.find('\n', at);
      const std::size_t stop = newline == std::string_view::npos ? content.size() : newline;
      for (; cut != breaks.end() && *cut <= stop; ++cut) {
        view->soft.push_back(true);
        view->starts.push_back(*cut);
      }
      if (newline == std::string_view::npos) break;
      view->soft.push_back(false);
      view->starts.push_back(newline + 1);
      at = newline + 1;
    }
    view->soft.push_back(false);  // the last line ends the content
    const Obj yscroll = text.cget("-yscrollcommand");
    view->plainYScroll = yscroll.str();
    const std::vector<std::string> report = yscroll.strings();
    if (report.size() == 2 && report[1] == "set" && text.interp().windowExists(report[0])) {
      view->scrollbar = Widget(text.interp(), report[0]);
      view->plainScrollbarCommand = view->scrollbar.text("-command");
    }
    WindowedText* raw = view.get();
    windowedTexts()[{&text.interp(), text.path()}] = view;
    text.interp().whenDestroyed(text.path(), [interp = &text.interp(), path = text.path(), raw] {
      const auto found = windowedTexts().find({interp, path});
      if (found != windowedTexts().end() && found->second.get() == raw) windowedTexts().erase(found);
    });
    // The callbacks reach the view while it is the text's own (a later showReadOnlyText ends it).
    const std::weak_ptr<WindowedText> weak = view;
    text.setCallback("-yscrollcommand", [weak](const CallbackArgs& args) {
      if (const auto v = weak.lock(); v && args.size() >= 2) v->viewChanged(std::stod(args[0]), std::stod(args[1]));
      return std::string();
    });
    if (view->scrollbar.valid()) {
      view->scrollbar.setCallback("-command", [weak](const CallbackArgs& args) {
        if (const auto v = weak.lock()) v->scroll(args);
        return std::string();
      });
    }
    for (const bool end : {false, true}) {
      text.bind(end ? "<Control-End>" : "<Control-Home>", [weak, end](const CallbackArgs&) {
        if (const auto v = weak.lock()) v->goTo(end);
        return std::string("break");
      });
    }
    text.bind("<<SelectAll>>", [weak, text](const CallbackArgs&) {
      if (const auto v = weak.lock()) v->selectAll = true;
      text.call({"tag", "add", "sel", "1.0", "end"});
      return std::string("break");
    });
    view->load(0);
    return;
  }
  // One insert of the pieces, each soft break with its tag: `insert index chars tags chars tags …`.
  std::vector<Obj> words{Obj("insert"), Obj("end-1c")};
  std::size_t start = 0;
  for (const std::size_t cut : softBreaks(content)) {
    words.emplace_back(content.substr(start, cut - start));
    words.emplace_back("");
    words.emplace_back("\n");
    words.emplace_back(kSoftBreakTag);
    start = cut;
  }
  words.emplace_back(content.substr(start));
  text.call(words);
  text.configure({{"-state", "disabled"}});
}

std::string readOnlyText(const Widget& text) {
  if (const auto view = windowedText(text)) return view->content;
  return readOnlyText(text, "1.0", "end-1c");
}

std::string readOnlyText(const Widget& text, const std::string& from, const std::string& to) {
  const std::string shown = text.call({"get", from, to}).str();
  const std::vector<std::string> ranges = text.call({"tag", "ranges", kSoftBreakTag}).strings();
  if (ranges.empty()) return shown;
  std::vector<long> softLines;  // the lines that end in a soft break, ascending
  for (std::size_t i = 0; i < ranges.size(); i += 2) softLines.push_back(indexLine(ranges[i]));
  std::string out;
  out.reserve(shown.size());
  long line = indexLine(text.call({"index", from}).str());
  for (std::size_t start = 0;;) {
    const std::size_t end = shown.find('\n', start);
    if (end == std::string::npos) {
      out.append(shown, start, std::string::npos);
      return out;
    }
    out.append(shown, start, end - start);
    if (!std::binary_search(softLines.begin(), softLines.end(), line)) out += '\n';
    ++line;
    start = end + 1;
  }
}

FlowLayout flowLayout(const std::vector<std::pair<int, int>>& sizes, int width, FlowStart start) {
  FlowLayout layout;
  int total = 0;
  for (const auto& size : sizes) total += size.first;
  // The lines: the first box of each, and the lines' heights.
  std::vector<std::size_t> starts;
  std::vector<int> heights;
  int x = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (starts.empty() || (total > width && x > 0 && x + sizes[i].first > width)) {
      starts.push_back(i);
      heights.push_back(0);
      x = 0;
    }
    x += sizes[i].first;
    heights.back() = std::max(heights.back(), sizes[i].second);
  }
  x = total <= width && start == FlowStart::Centred ? (width - total) / 2 : 0;
  int top = 0;
  for (std::size_t line = 0, i = 0; line < starts.size(); ++line) {
    const std::size_t end = line + 1 < starts.size() ? starts[line + 1] : sizes.size();
    for (; i < end; ++i) {
      layout.places.emplace_back(x, top + (heights[line] - sizes[i].second) / 2);
      x += sizes[i].first;
    }
    top += heights[line];
    x = 0;
  }
  layout.height = top;
  return layout;
}

namespace {

// A pack padding: one number for both sides, or two.
std::pair<int, int> padding(const Obj& value) {
  const std::vector<Obj> sides = value.elements();
  if (sides.empty()) return {0, 0};
  const int first = static_cast<int>(sides[0].toInt());
  return {first, sides.size() > 1 ? static_cast<int>(sides[1].toInt()) : first};
}

}  // namespace

void flowRow(const Widget& row, int width, FlowStart start) {
  struct Item {
    std::string path;
    std::pair<int, int> padX, padY;
  };
  auto items = std::make_shared<std::vector<Item>>();
  Interp& interp = row.interp();
  for (const std::string& slave : interp.call({"pack", "slaves", row.path()}).strings()) {
    const std::vector<Obj> info = interp.call({"pack", "info", slave}).elements();
    Item item{slave, {0, 0}, {0, 0}};
    for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
      if (info[i].str() == "-padx") item.padX = padding(info[i + 1]);
      if (info[i].str() == "-pady") item.padY = padding(info[i + 1]);
    }
    items->push_back(std::move(item));
  }
  if (items->empty()) return;
  for (const Item& item : *items) interp.call({"pack", "forget", item.path});
  auto laidOut = std::make_shared<int>(0);  // the width laid out for
  const auto layOut = [row, items, laidOut, start](int rowWidth) {
    if (rowWidth <= 1 || rowWidth == *laidOut) return;
    *laidOut = rowWidth;
    Interp& tk = row.interp();
    std::vector<std::pair<int, int>> sizes;
    for (const Item& item : *items) {
      sizes.emplace_back(
          static_cast<int>(tk.call({"winfo", "reqwidth", item.path}).toInt()) + item.padX.first + item.padX.second,
          static_cast<int>(tk.call({"winfo", "reqheight", item.path}).toInt()) + item.padY.first + item.padY.second);
    }
    const FlowLayout layout = flowLayout(sizes, rowWidth, start);
    for (std::size_t i = 0; i < items->size(); ++i) {
      const Item& item = (*items)[i];
      tk.call({"place", item.path, "-in", row.path(), "-x", layout.places[i].first + item.padX.first, "-y",
               layout.places[i].second + item.padY.first});
    }
    row.configure({{"-height", layout.height}});
  };
  layOut(width);
  row.bind("<Configure>", Callback([layOut](const CallbackArgs& args) {
             layOut(std::stoi(args.at(0)));
             return std::string();
           }),
           {"%w"});
}

void ScrolledText::append(const std::string& content) const {
  appendText(text, content);
  text.call({"see", "end"});
}

std::string textContent(const Widget& text) { return text.call({"get", "1.0", "end-1c"}).str(); }

void setTextContent(const Widget& text, const std::string& content) {
  text.call({"delete", "1.0", "end"});
  appendText(text, content);
}

std::string ScrolledText::content() const { return textContent(text); }

void ScrolledText::setContent(const std::string& content) const { setTextContent(text, content); }

void ScrolledText::clear() const { text.call({"delete", "1.0", "end"}); }

// --------------------------------------------------------------------------------------------- Menu

Menu Menu::create(const Widget& parent, const Options& options) {
  return Menu(createWidget("menu", parent, options));
}

Menu Menu::barOf(const Widget& window, const Options& options) {
  const std::string current = window.text("-menu");
  if (current.empty() || !window.interp().windowExists(current)) {
    Menu bar = create(window, options);
    window.configure({{"-menu", bar.path()}});
    return bar;
  }
  Menu bar{Widget(window.interp(), current)};
  if (!options.empty()) bar.configure(options);
  std::vector<Obj> retired;
  for (const Widget& cascade : bar.children()) retired.emplace_back(cascade.path());
  if (bar.entryCount() > 0) bar.call({"delete", 0, "end"});
  if (!retired.empty()) {
    std::vector<Obj> destroy{Obj("destroy")};
    destroy.insert(destroy.end(), retired.begin(), retired.end());
    window.interp().call({"after", "idle", Obj::list({"catch", Obj::list(destroy)})});
  }
  return bar;
}

void Menu::addCommand(const std::string& label, std::function<void()> onCommand,
                      const Options& options) const {
  std::string command = interp_->command(path_, std::move(onCommand));
  std::vector<Obj> words{Obj("add"), Obj("command"), Obj("-label"), Obj(label), Obj("-command"),
                         Obj(command)};
  appendOptions(words, options);
  call(words);
}

void Menu::addCascade(const std::string& label, const Menu& submenu) const {
  call({"add", "cascade", "-label", label, "-menu", submenu.path()});
}

void Menu::addSeparator() const { call({"add", "separator"}); }

int Menu::entryCount() const {
  std::string last = call({"index", "end"}).str();
  return last == "none" ? 0 : static_cast<int>(Obj(last).toInt()) + 1;
}

std::string Menu::entryLabel(int index) const {
  if (call({"type", index}).str() == "separator") return {};
  return call({"entrycget", index, "-label"}).str();
}

void Menu::invoke(int index) const { call({"invoke", index}); }

void Menu::popup(int x, int y) const { interp_->call({"tk_popup", path_, x, y}); }

// ----------------------------------------------------------------------------------------- Treeview

Treeview Treeview::create(const Widget& parent, const Options& options) {
  return Treeview(createWidget("ttk::treeview", parent, options));
}

void Treeview::setColumns(const std::vector<std::string>& columns) const {
  configure({{"-columns", Obj::list(columns)}, {"-show", "headings"}});
}

void Treeview::heading(const std::string& column, const std::string& text,
                       std::function<void()> onClick) const {
  std::vector<Obj> words{Obj("heading"), Obj(column), Obj("-text"), Obj(text)};
  if (onClick) {
    words.emplace_back("-command");
    words.emplace_back(interp_->command(path_, std::move(onClick)));
  }
  call(words);
}

int Treeview::widthFor(const table::ValueWidths& widths, int least) const {
  if (widths.empty()) return least;
  // A cell draws its text 4 pixels in from either side; glyphs reach a pixel or two beyond the
  // width the font measures.
  constexpr int kCellMargin = 2 * 4 + 2;
  std::string style = cget("-style").str();
  if (style.empty()) style = "Treeview";
  std::string font = styleLookup(*interp_, style, "-font");
  if (font.empty()) font = "TkDefaultFont";
  const auto measure = [&](const std::string& text) { return interp_->call({"font", "measure", font, text}).toInt(); };
  long long widest = 0;
  for (const std::string& text : widths.texts) widest = std::max(widest, measure(text));
  if (widths.beyond > 0) widest = std::max(widest, static_cast<long long>(std::ceil(widths.beyond * static_cast<double>(measure("0")))));
  return std::max(least, static_cast<int>(widest) + kCellMargin);
}

void Treeview::column(const std::string& column, const Options& options) const {
  std::vector<Obj> words{Obj("column"), Obj(column)};
  appendOptions(words, options);
  call(words);
}

std::string Treeview::insert(const std::vector<std::string>& values, const std::string& parent,
                             const std::string& index) const {
  return call({"insert", parent, index, "-values", Obj::list(values)}).str();
}

void Treeview::clear() const {
  Obj children = call({"children", ""});
  if (!children.elements().empty()) call({"delete", children});
}

std::vector<std::string> Treeview::items() const { return call({"children", ""}).strings(); }

std::vector<std::string> Treeview::values(const std::string& item) const {
  return call({"item", item, "-values"}).strings();
}

std::vector<std::string> Treeview::selection() const { return call({"selection"}).strings(); }

void Treeview::select(const std::vector<std::string>& items) const {
  call({"selection", "set", Obj::list(items)});
}

std::string Treeview::identifyRow(int y) const { return call({"identify", "row", 0, y}).str(); }
std::string Treeview::identifyColumn(int x) const {
  return call({"identify", "column", x, 0}).str();
}
void Treeview::see(const std::string& item) const { call({"see", item}); }

// ----------------------------------------------------------------------------------------- Notebook

Notebook Notebook::create(const Widget& parent, const Options& options) {
  return Notebook(createWidget("ttk::notebook", parent, options));
}

void Notebook::add(const Widget& page, const std::string& text) const {
  call({"add", page.path(), "-text", text});
}

void Notebook::select(const Widget& page) const { call({"select", page.path()}); }
std::string Notebook::selected() const { return call({"select"}).str(); }
std::vector<std::string> Notebook::tabs() const { return call({"tabs"}).strings(); }
std::string Notebook::tabText(const std::string& page) const {
  return call({"tab", page, "-text"}).str();
}
void Notebook::setTabText(const std::string& page, const std::string& text) const {
  call({"tab", page, "-text", text});
}
void Notebook::forget(const std::string& page) const { call({"forget", page}); }

std::optional<int> Notebook::indexAt(int x, int y) const {
  const std::string index = call({"identify", "tab", x, y}).str();
  if (index.empty()) return std::nullopt;
  return static_cast<int>(Obj(index).toInt());
}

// ----------------------------------------------------------------------------------------- Combobox

Combobox Combobox::create(const Widget& parent, const std::vector<std::string>& values,
                          const Options& options) {
  Combobox box(createWidget("ttk::combobox", parent, options));
  box.setValues(values);
  return box;
}

void Combobox::setValues(const std::vector<std::string>& values) const {
  configure({{"-values", Obj::list(values)}});
}
std::vector<std::string> Combobox::values() const { return cget("-values").strings(); }
std::string Combobox::get() const { return call({"get"}).str(); }
void Combobox::set(const std::string& value) const { call({"set", value}); }
void Combobox::current(int index) const { call({"current", index}); }

// -------------------------------------------------------------------------------------------- Entry

Entry Entry::create(const Widget& parent, const Options& options, bool themed) {
  return Entry(createWidget(themed ? "ttk::entry" : "entry", parent, options));
}

std::string Entry::get() const { return call({"get"}).str(); }

void Entry::set(const std::string& value) const {
  call({"delete", 0, "end"});
  call({"insert", 0, value});
}

// -------------------------------------------------------------------------------------- Progressbar

Progressbar Progressbar::create(const Widget& parent, const Options& options) {
  return Progressbar(createWidget("ttk::progressbar", parent, options));
}

double Progressbar::value() const { return cget("-value").toDouble(); }
void Progressbar::setValue(double value) const { configure({{"-value", value}}); }
void Progressbar::setMaximum(double maximum) const { configure({{"-maximum", maximum}}); }

// ------------------------------------------------------------------------------------------ Listbox

Listbox Listbox::create(const Widget& parent, const Options& options) {
  return Listbox(createWidget("listbox", parent, options));
}

void Listbox::setItems(const std::vector<std::string>& items) const {
  call({"delete", 0, "end"});
  std::vector<Obj> words{Obj("insert"), Obj("end")};
  for (const std::string& item : items) words.emplace_back(item);
  call(words);
}

std::vector<std::string> Listbox::items() const { return call({"get", 0, "end"}).strings(); }

std::vector<int> Listbox::selectedIndices() const {
  std::vector<int> result;
  for (const Obj& index : call({"curselection"}).elements()) {
    result.push_back(static_cast<int>(index.toInt()));
  }
  return result;
}

void Listbox::selectIndex(int index) const { call({"selection", "set", index}); }

// ----------------------------------------------------------------------------------------- Variable

Variable::Variable(Interp& interp, const Obj& initial)
    : interp_(&interp), name_("::veltora_var" + std::to_string(++g_nextVariable)) {
  set(initial);
}

Variable::~Variable() { interp_->tryCall({Obj("unset"), Obj("-nocomplain"), Obj(name_)}); }

Obj Variable::get() const { return interp_->call({"set", name_}); }
void Variable::set(const Obj& value) const { interp_->call({"set", name_, value}); }

Checkbutton Checkbutton::create(const Widget& parent, const std::string& text,
                                const Options& options, bool themed) {
  Checkbutton result;
  result.variable = std::make_shared<Variable>(parent.interp(), Obj(0));
  Options all{{"-text", text}, {"-variable", result.variable->name()}, {"-onvalue", 1},
              {"-offvalue", 0}};
  all.insert(all.end(), options.begin(), options.end());
  result.widget = createWidget(themed ? "ttk::checkbutton" : "checkbutton", parent, all);
  return result;
}

bool Checkbutton::checked() const { return variable->get().toBool(); }
void Checkbutton::setChecked(bool on) const { variable->set(Obj(on ? 1 : 0)); }

// ------------------------------------------------------------------------------- style and options

void themeUse(Interp& interp, const std::string& theme) {
  interp.call({"ttk::style", "theme", "use", theme});
}

std::string themeInUse(Interp& interp) {
  return interp.call({"ttk::style", "theme", "use"}).str();
}

void styleConfigure(Interp& interp, const std::string& style, const Options& options) {
  std::vector<Obj> words{Obj("ttk::style"), Obj("configure"), Obj(style)};
  appendOptions(words, options);
  interp.call(words);
}

std::string styleLookup(Interp& interp, const std::string& style, const std::string& option,
                        const std::string& state) {
  if (state.empty()) return interp.call({"ttk::style", "lookup", style, option}).str();
  return interp.call({"ttk::style", "lookup", style, option, Obj::list({state})}).str();
}

void styleMap(Interp& interp, const std::string& style, const std::string& option,
              const std::vector<std::pair<std::string, std::string>>& stateValues) {
  std::vector<Obj> spec;
  for (const auto& [state, value] : stateValues) {
    spec.emplace_back(state);
    spec.emplace_back(value);
  }
  interp.call({"ttk::style", "map", style, option, Obj::list(spec)});
}

void optionAdd(Interp& interp, const std::string& pattern, const Obj& value) {
  interp.call({"option", "add", pattern, value});
}

void clipboardSet(Interp& interp, const std::string& text) {
  interp.call({"clipboard", "clear"});
  interp.call({"clipboard", "append", "--", text});
}

std::string clipboardGet(Interp& interp) { return interp.call({"clipboard", "get"}).str(); }

std::pair<int, int> screenSize(Interp& interp) {
  return {static_cast<int>(interp.call({"winfo", "screenwidth", "."}).toInt()),
          static_cast<int>(interp.call({"winfo", "screenheight", "."}).toInt())};
}

}  // namespace veltora::ui
