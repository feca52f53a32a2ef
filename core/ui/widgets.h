// Thin helpers over the Tk and ttk widgets the windows use. A Widget is a handle: the Tk window it
// names lives until it (or its parent) is destroyed, whatever happens to the handle. Every call goes
// through Interp::call with one object per word. GUI thread only; failures throw TclError.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/interp.h"

namespace veltora::table {
struct ValueWidths;
}

namespace veltora::ui {

// Widget options in order: {"-text", "确定"}, {"-width", 10}.
using Options = std::vector<std::pair<std::string, Obj>>;

class Widget {
 public:
  Widget() = default;
  Widget(Interp& interp, std::string path) : interp_(&interp), path_(std::move(path)) {}

  Interp& interp() const { return *interp_; }
  const std::string& path() const { return path_; }
  bool valid() const { return interp_ != nullptr; }

  // Runs the widget command: `path word...`.
  Obj call(std::initializer_list<Obj> words) const;
  Obj call(const std::vector<Obj>& words) const;

  void configure(const Options& options) const;
  Obj cget(const std::string& option) const;
  std::string text(const std::string& option) const { return cget(option).str(); }
  // Sets `option` (-command, -yscrollcommand, …) to a callback owned by this widget.
  void setCallback(const std::string& option, Callback callback) const;
  void setCommand(std::function<void()> onCommand) const;

  void pack(const Options& options = {}) const;
  void grid(const Options& options = {}) const;
  void destroy() const;
  bool exists() const;
  void focus() const;
  // The callback is owned by this widget; see Interp::bind.
  void bind(const std::string& sequence, Callback callback,
            const std::vector<std::string>& fields = {}, bool add = false) const;
  void bind(const std::string& sequence, std::function<void()> callback) const;
  // `event generate path sequence options…`
  void generate(const std::string& sequence, const Options& options = {}) const;
  std::vector<Widget> children() const;
  std::string widgetClass() const;
  int width() const;   // winfo width
  int height() const;  // winfo height

 protected:
  Interp* interp_ = nullptr;
  std::string path_;
};

// Creates a widget of Tk command `type` ("ttk::button", "text", …) as a child of `parent`, named
// after `name` or a generated name.
Widget createWidget(const std::string& type, const Widget& parent, const Options& options = {},
                    const std::string& name = {});
// The main window "." of `interp`.
Widget mainWindow(Interp& interp);

// How a centred window's offset is made whole when (screen − size) / 2 is not.
enum class Rounding { TowardZero, Down };

class Toplevel : public Widget {
 public:
  using Widget::Widget;
  explicit Toplevel(const Widget& widget) : Widget(widget) {}
  static Toplevel create(const Widget& parent, const Options& options = {});

  void title(const std::string& title) const;
  std::string title() const;
  void geometry(const std::string& geometry) const;
  std::string geometry() const;
  // Sets the size and places the window in the middle of the screen (geometryOnScreen): a window
  // that would not fit the screen with its frame is made as large as the screen allows instead.
  void center(int width, int height, Rounding rounding = Rounding::Down) const;
  // Centres the window again at the size its content requests, where that is larger than
  // `width` × `height` in either direction; otherwise leaves it as it is. Lays out pending geometry
  // first (idle tasks only).
  void fitContent(int width, int height, Rounding rounding = Rounding::Down) const;
  // Keeps the window above `master` and iconifies it with it. A master that is not shown (withdrawn,
  // or not mapped yet) is not taken: the window would stay hidden with it.
  void transient(const Widget& master) const;
  void topmost(bool on) const;
  void protocol(const std::string& name, std::function<void()> handler) const;
  void withdraw() const;
  void deiconify() const;
  void raise() const;
  void resizable(bool width, bool height) const;
};

// The geometry text "WxH+X+Y" of a window of that size centred on a screen of that size.
std::string centredGeometry(int screenWidth, int screenHeight, int width, int height,
                            Rounding rounding);
// What a window manager's frame adds around a window, at most: the borders on each side, and the
// title bar with the borders above and below.
inline constexpr int kWindowFrameWidth = 10;
inline constexpr int kWindowFrameHeight = 40;
// The geometry a window asked to be `width` × `height` gets, centred on the screen: in each
// direction where it fits with its frame, that size centred as centredGeometry places it; where it
// does not, the screen's size less the frame, at the screen's edge, so that no part of the window
// or of its frame lies off the screen.
std::string geometryOnScreen(int screenWidth, int screenHeight, int width, int height, Rounding rounding);

// The content of a Text widget but its final newline, and its replacement.
std::string textContent(const Widget& text);
void setTextContent(const Widget& text, const std::string& content);

// Appends `content` to the text widget `text`, after what it holds (before its final line break).
// Tk lays out a wrapped line in time proportional to the rest of its text segment for every display
// line, so a line of megabytes in one segment takes minutes: a long content goes in as pieces of a
// few kilobytes, cut between characters and held apart by two alternating tags that change nothing
// of the look, so that no segment is longer than a piece. (It is not inserted at "end": on a last
// line of more than a million characters, Tk puts what is inserted at "end" at the millionth.)
void appendText(const Widget& text, std::string_view content);

// Read-only text of any length. Tk lays out a logical line as a whole, again for each redraw and
// scroll inside it, so a line of megabytes (the dictionary text of an export) holds the window for
// minutes. showReadOnlyText puts `content` into `text` (replacing what it holds; the widget is left
// disabled) with soft line breaks: a line longer than kSoftLineChars characters is cut into lines of
// at most that many, after the last blank of the line's second half where it has one, else between
// two characters. The breaks are newlines that carry the tag "softbreak" and change nothing of the
// look but that a display line ends there. What the user copies of the widget (<<Copy>>, the PRIMARY
// selection) and readOnlyText give the text as it came, without them.
//
// Tk also measures every line of a text in the background after it is shown (about 0.2 s of
// processor time a megabyte). A content of more than kWindowedTextBytes is therefore held by the
// widget only in part: the lines around the view, about kWindowBytes, loaded again around the view
// as it moves. The scroll bar (the one the text's -yscrollcommand reports to, `scrollbar set`, as
// ScrolledText wires it) shows and moves the view over the whole content; Ctrl+Home and Ctrl+End go
// to its start and end; the keys and the mouse wheel scroll through it. A selection and its copy
// are of the loaded part; readOnlyText(text) gives the whole content.
constexpr std::size_t kSoftLineChars = 4000;
constexpr std::size_t kWindowedTextBytes = 1'000'000;
constexpr std::size_t kWindowBytes = 256 * 1024;
// The byte offsets in `content` where showReadOnlyText adds a soft break (before that byte).
std::vector<std::size_t> softBreaks(std::string_view content, std::size_t maxChars = kSoftLineChars);
void showReadOnlyText(const Widget& text, std::string_view content);
// The whole text shown by showReadOnlyText, as it came.
std::string readOnlyText(const Widget& text);
// The text between the indices `from` and `to` of the widget's content (of a long text, the part it
// holds), soft breaks left out ("1.0" to "end" ends with the widget's final line break).
std::string readOnlyText(const Widget& text, const std::string& from, const std::string& to);

// A row of controls that wraps like text. `flowLayout` places boxes of the given sizes (width,
// height) in order in `width` pixels: all on one line, centred (or from the left), where they fit;
// otherwise on as many lines as they need, each filled from the left (a box wider than the whole
// width alone on its line). Each box is centred in the height of its line; `height` is the sum of the
// lines' heights.
enum class FlowStart { Centred, Left };
struct FlowLayout {
  std::vector<std::pair<int, int>> places;  // the top left corner of each box
  int height = 0;
};
FlowLayout flowLayout(const std::vector<std::pair<int, int>>& sizes, int width, FlowStart start = FlowStart::Centred);

// Lays out the widgets packed side by side in the frame `row` (in their packing order, with their
// padding) as a flow (flowLayout) in the row's width: as packing places them where they fit (a row
// of its own's width centred in its master, or packed from the left of a row across it: `start`), on
// further lines where they do not, and the row asks for the height of its lines. The row is to be
// packed across its master's width (-fill x); it is laid out at once for `width` pixels, the width it
// is about to get, and again whenever its width changes. Widgets packed into the row later are not
// part of the flow.
void flowRow(const Widget& row, int width, FlowStart start = FlowStart::Centred);

// A Text widget with a vertical scroll bar in a frame; pack or grid `frame`.
struct ScrolledText {
  Widget frame;
  Widget text;
  Widget scrollbar;
  static ScrolledText create(const Widget& parent, const Options& textOptions = {});
  void append(const std::string& content) const;  // appendText, then scroll to the end
  std::string content() const;                    // everything but the final newline
  void setContent(const std::string& content) const;  // replaces everything
  void clear() const;
};

class Menu : public Widget {
 public:
  using Widget::Widget;
  explicit Menu(const Widget& widget) : Widget(widget) {}
  static Menu create(const Widget& parent, const Options& options = {{"-tearoff", 0}});
  void addCommand(const std::string& label, std::function<void()> onCommand,
                  const Options& options = {}) const;
  void addCascade(const std::string& label, const Menu& submenu) const;
  void addSeparator() const;
  int entryCount() const;                          // number of entries
  std::string entryLabel(int index) const;         // "" for separators
  void invoke(int index) const;
  // Posts the menu as a pop-up at screen position (x, y).
  void popup(int x, int y) const;
  // The menu bar of the toplevel `window`, with `options` and no entries, ready to be filled anew.
  // It is the same menu every time: Tk leaves a newly attached bar one pixel high when the window
  // manager fixes the window's size (a maximised window), so a bar is emptied, never replaced. The
  // cascade menus it held are destroyed once the running command has returned, since the command
  // that asked for a new bar may be one of their entries.
  static Menu barOf(const Widget& window, const Options& options = {{"-tearoff", 0}});
};

class Treeview : public Widget {
 public:
  using Widget::Widget;
  explicit Treeview(const Widget& widget) : Widget(widget) {}
  static Treeview create(const Widget& parent, const Options& options = {});
  // Sets the data columns and shows only them (no tree column).
  void setColumns(const std::vector<std::string>& columns) const;
  void heading(const std::string& column, const std::string& text,
               std::function<void()> onClick = nullptr) const;
  void column(const std::string& column, const Options& options) const;
  std::string insert(const std::vector<std::string>& values, const std::string& parent = {},
                     const std::string& index = "end") const;
  void clear() const;
  std::vector<std::string> items() const;  // top-level items in order
  std::vector<std::string> values(const std::string& item) const;
  std::vector<std::string> selection() const;
  void select(const std::vector<std::string>& items) const;
  // Item and column ("#1", …) under a window position; "" when none.
  std::string identifyRow(int y) const;
  std::string identifyColumn(int x) const;
  void see(const std::string& item) const;
  // The width a column needs to show whole each value text that `widths` stands for (the texts
  // measured in the font of the tree's style, the others by their bound in that font's digits),
  // with the padding a cell draws its text in, and at least `least` pixels.
  int widthFor(const table::ValueWidths& widths, int least) const;
};

class Notebook : public Widget {
 public:
  using Widget::Widget;
  explicit Notebook(const Widget& widget) : Widget(widget) {}
  static Notebook create(const Widget& parent, const Options& options = {});
  void add(const Widget& page, const std::string& text) const;
  void select(const Widget& page) const;
  std::string selected() const;             // path of the selected page, "" when none
  std::vector<std::string> tabs() const;    // page paths in order
  std::string tabText(const std::string& page) const;
  void setTabText(const std::string& page, const std::string& text) const;
  void forget(const std::string& page) const;
  // Index of the tab at window position (x, y), or nullopt when no tab is there.
  std::optional<int> indexAt(int x, int y) const;
};

class Combobox : public Widget {
 public:
  using Widget::Widget;
  explicit Combobox(const Widget& widget) : Widget(widget) {}
  static Combobox create(const Widget& parent, const std::vector<std::string>& values,
                         const Options& options = {});
  void setValues(const std::vector<std::string>& values) const;
  std::vector<std::string> values() const;
  std::string get() const;
  void set(const std::string& value) const;
  void current(int index) const;
};

class Entry : public Widget {
 public:
  using Widget::Widget;
  explicit Entry(const Widget& widget) : Widget(widget) {}
  // `themed` picks ttk::entry over the classic entry.
  static Entry create(const Widget& parent, const Options& options = {}, bool themed = true);
  std::string get() const;
  void set(const std::string& value) const;
};

class Progressbar : public Widget {
 public:
  using Widget::Widget;
  explicit Progressbar(const Widget& widget) : Widget(widget) {}
  static Progressbar create(const Widget& parent, const Options& options = {});
  double value() const;
  void setValue(double value) const;
  void setMaximum(double maximum) const;
};

class Listbox : public Widget {
 public:
  using Widget::Widget;
  explicit Listbox(const Widget& widget) : Widget(widget) {}
  static Listbox create(const Widget& parent, const Options& options = {});
  void setItems(const std::vector<std::string>& items) const;
  std::vector<std::string> items() const;
  std::vector<int> selectedIndices() const;
  void selectIndex(int index) const;
};

// A global Tcl variable with a generated name, unset when the last handle goes. Link it to
// -variable / -textvariable options.
class Variable {
 public:
  explicit Variable(Interp& interp, const Obj& initial = Obj());
  ~Variable();
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;
  const std::string& name() const { return name_; }
  Obj get() const;
  void set(const Obj& value) const;

 private:
  Interp* interp_;
  std::string name_;
};

// A Checkbutton with its own variable (1 ticked, 0 not).
struct Checkbutton {
  Widget widget;
  std::shared_ptr<Variable> variable;
  static Checkbutton create(const Widget& parent, const std::string& text,
                            const Options& options = {}, bool themed = true);
  bool checked() const;
  void setChecked(bool on) const;
};

// ttk::style and the option database.
void themeUse(Interp& interp, const std::string& theme);
std::string themeInUse(Interp& interp);
void styleConfigure(Interp& interp, const std::string& style, const Options& options);
std::string styleLookup(Interp& interp, const std::string& style, const std::string& option,
                        const std::string& state = {});
// `ttk::style map style option {state value …}`
void styleMap(Interp& interp, const std::string& style, const std::string& option,
              const std::vector<std::pair<std::string, std::string>>& stateValues);
void optionAdd(Interp& interp, const std::string& pattern, const Obj& value);

// Clipboard and screen.
void clipboardSet(Interp& interp, const std::string& text);
std::string clipboardGet(Interp& interp);
std::pair<int, int> screenSize(Interp& interp);

}  // namespace veltora::ui
