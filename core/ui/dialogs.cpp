#include "core/ui/dialogs.h"

#include <stdexcept>
#include <utility>

#include "core/ui/interp.h"
#include "core/ui/messages.h"
#include "core/ui/widgets.h"

namespace veltora::ui {

namespace {

std::shared_ptr<Dialogs>& currentService() {
  static std::shared_ptr<Dialogs> service;
  return service;
}

// Appends the options of a file dialog; returns its owner (its -parent).
std::string appendFileOptions(std::vector<Obj>& words, const FileDialogOptions& options, bool save) {
  if (!options.title.empty()) words.insert(words.end(), {Obj("-title"), Obj(options.title)});
  if (!options.initialDir.empty()) {
    words.insert(words.end(), {Obj("-initialdir"), Obj(options.initialDir)});
  }
  if (!options.initialFile.empty()) {
    words.insert(words.end(), {Obj("-initialfile"), Obj(options.initialFile)});
  }
  if (save && !options.defaultExtension.empty()) {
    words.insert(words.end(), {Obj("-defaultextension"), Obj(options.defaultExtension)});
  }
  if (!options.fileTypes.empty()) {
    std::vector<Obj> types;
    for (const FileType& type : options.fileTypes) {
      types.push_back(Obj::list({Obj(type.label), Obj::list(type.patterns)}));
    }
    words.insert(words.end(), {Obj("-filetypes"), Obj::list(types)});
  }
  const std::string owner = boxOwner(options.parent);
  if (!owner.empty()) words.insert(words.end(), {Obj("-parent"), Obj(owner)});
  return owner;
}

// Destroys the dialogs Tk keeps between uses (the classes of tkfbox.tcl and choosedir.tcl) that
// stand withdrawn under `owner`.
void dropKeptDialogs(Interp& interp, const std::string& owner) {
  if (owner.empty() || !interp.windowExists(owner)) return;
  for (const std::string& child : interp.call({"winfo", "children", owner}).strings()) {
    const std::string kind = interp.call({"winfo", "class", child}).str();
    // One that waits still (asked again from inside its own wait) is left to Tk.
    if ((kind == "TkFDialog" || kind == "TkChooseDir") && interp.call({"wm", "state", child}).str() == "withdrawn")
      interp.tryCall({"destroy", child});
  }
}

// The window path one level up: ".a.b" -> ".a", ".a" -> ".".
std::string parentPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == 0 || dot == std::string::npos ? "." : path.substr(0, dot);
}

// Texts Tk's Chinese catalogue gives otherwise or lacks: a question's buttons read "是" and "否"
// (the catalogue has "确定" and "取消" for them), and the open dialog's warning about a missing
// file, whose key in Tk's code has two spaces where the catalogue's has one.
const std::pair<const char*, const char*> kTkTexts[] = {
    {"&Yes", "&是"},
    {"&No", "&否"},
    {"File \"%1$s\"  does not exist.", "文件 \"%1$s\" 不存在。"},
};

// The multiple-file dialog's answer to Return or OK in its name field. Tk's own reads the field as
// a list, so a typed name with a space becomes several names, each missing. Here the field is a list
// of names only when each of them names an existing file (what picking files in the list leaves
// there, braced where a name holds a space); otherwise it is one name, verified as a whole: an
// existing file, a folder to go to, a pattern, or one wrong name with one warning.
constexpr const char* kActivateEntry = R"tcl(
    upvar ::tk::dialog::file::[winfo name $w] data
    set text [$data(ent) get]
    if {!$data(-multiple)} {
        VerifyFileName $w $text
        return
    }
    if {![catch {llength $text} count] && $count == 0} return
    set data(selectFile) {}
    set names [list $text]
    set whole [lindex [ResolveFile $data(selectPath) $text $data(-defaultextension)] 0]
    if {$whole ni {OK PATTERN} && ![catch {llength $text}]} {
        set names $text
        foreach name $text {
            lassign [ResolveFile $data(selectPath) $name $data(-defaultextension)] flag path file
            if {$flag ne "OK" || $file eq ""} {
                set names [list $text]
                break
            }
        }
    }
    foreach name $names {
        VerifyFileName $w $name
    }
)tcl";

// Tk's file and folder dialogs change into a folder to learn its full name ([pwd]) and whether it
// can be entered, and change back. The interpreter never moves the process's working folder (`cd`
// is not on its list, allowed_commands.cpp): in the dialogs' namespaces, which Tk's dialog code
// reads first, `cd` and `pwd` keep a folder of the dialogs' own, which `cd` moves only into a folder
// that can be entered.
constexpr const char* kDialogsFolder = R"tcl(
    namespace eval ::tk::dialog::file {
        variable folder ""
        proc cd {dir} {
            variable folder
            set full [file normalize [file join [pwd] $dir]]
            if {![file isdirectory $full] || ![file executable $full]} {
                return -code error "无法进入文件夹“$dir”"
            }
            set folder $full
            return
        }
        proc pwd {} {
            variable folder
            if {$folder eq ""} {return [::pwd]}
            return $folder
        }
    }
    namespace eval ::tk::dialog::file::chooseDir {
        proc cd {dir} {tailcall ::tk::dialog::file::cd $dir}
        proc pwd {} {tailcall ::tk::dialog::file::pwd}
    }
)tcl";

}  // namespace

void prepareTkDialogs(Interp& interp) {
  // Never throws: the interpreter calls it while it starts; without it the dialogs stay as Tk has
  // them.
  if (!interp.hasTk()) return;
  interp.tryCall({"eval", kDialogsFolder});
  // Tk's dialogs take their texts from msgcat in the namespace ::tk; without msgcat (a safe
  // interpreter) they stay as Tk has them.
  if (!interp.tryCall({"::msgcat::mclocale", "zh_cn"})) return;
  for (const auto& [key, text] : kTkTexts)
    interp.tryCall({"namespace", "eval", "::tk", Obj::list({"::msgcat::mcset", "zh_cn", key, text})});
  // The file dialogs are Tk's own Tcl code on X11 only; it is loaded now so that the name field's
  // handler replaced here is not replaced again when the first dialog opens.
  if (!interp.tryCall({"tk", "windowingsystem"}) || interp.call({"tk", "windowingsystem"}).str() != "x11") return;
  if (!interp.tryCall({"auto_load", "::tk::dialog::file::"})) return;
  interp.tryCall({"proc", "::tk::dialog::file::ActivateEnt", "w", kActivateEntry});
}

// The window the running action brought before the user, when it is shown: drawn now if it was
// only opened (Tk maps a new window when idle), so that a box stands over it as it is laid out.
std::string shownWindowOf(Interp& interp) {
  const std::string& shown = interp.shownWindow();
  if (shown.empty() || !interp.windowExists(shown) || interp.call({"wm", "state", shown}).str() != "normal") return {};
  if (!interp.call({"winfo", "viewable", shown}).toBool()) interp.updateIdleTasks();
  return interp.call({"winfo", "viewable", shown}).toBool() ? shown : std::string();
}

std::string boxOwner(const std::string& owner) {
  Interp* interp = Interp::current();
  if (!interp || !interp->windowExists(".")) return {};
  std::string path = owner;
  if (path.empty()) path = shownWindowOf(*interp);
  if (path.empty()) path = interp->askingWindow();
  if (path.empty() || path.front() != '.') path = ".";
  while (path != "." && !interp->windowExists(path)) path = parentPath(path);
  // A menu is a toplevel of its own in Tk; its box belongs to the window the menu serves.
  while (path != "." && interp->call({"winfo", "class", path}).str() == "Menu") path = parentPath(path);
  return interp->call({"winfo", "toplevel", path}).str();
}

Dialogs& dialogs() {
  if (!currentService()) throw std::logic_error("无法显示对话框：没有安装对话框服务");
  return *currentService();
}

std::shared_ptr<Dialogs> installDialogs(std::shared_ptr<Dialogs> service) {
  std::swap(currentService(), service);
  return service;
}

// --------------------------------------------------------------------------------------- TkDialogs

// Tk's dialogs wait for their answer in a nested event loop, which ends when the answer comes or
// the dialog is destroyed. Tk keeps its file and folder dialogs between uses, withdrawn, and a kept
// one has lost the binding that ends its wait on its destruction (its first answer removes it): a
// second dialog destroyed with the main window would wait for ever, and the program with it. So no
// dialog is kept: each starts whole and goes after its answer. When the main window or the owner
// goes while the dialog waits (closed from a box asked meanwhile), the dialog's script then fails
// on its windows' remains, and the call answers as cancelled.
Obj TkDialogs::runDialog(const std::vector<Obj>& words, const std::string& owner, Obj cancelled) {
  dropKeptDialogs(interp_, owner);
  // The owner comes to the front first, above a window the user clicked meanwhile, so that the
  // dialog stands where the user looks.
  if (!owner.empty() && interp_.windowExists(owner) && interp_.call({"winfo", "viewable", owner}).toBool()) {
    const std::vector<std::string> order = interp_.call({"wm", "stackorder", "."}).strings();
    if (!order.empty() && order.back() != owner) interp_.tryCall({"raise", owner});
  }
  Obj answer = std::move(cancelled);
  try {
    answer = interp_.call(words);
  } catch (const TclError&) {
    if (interp_.windowExists(".") && (owner.empty() || interp_.windowExists(owner))) throw;
  }
  dropKeptDialogs(interp_, owner);
  return answer;
}

std::string TkDialogs::messageBox(const std::string& icon, const std::string& type,
                                  const std::string& title, const std::string& message,
                                  const std::string& owner) {
  std::vector<Obj> words{Obj("tk_messageBox"), Obj("-icon"), Obj(icon), Obj("-type"), Obj(type),
                         Obj("-title"), Obj(title), Obj("-message"), Obj(message)};
  const std::string parent = boxOwner(owner);
  if (!parent.empty()) words.insert(words.end(), {Obj("-parent"), Obj(parent)});
  return runDialog(words, parent, Obj(type == "yesno" ? "no" : "cancel")).str();
}

void TkDialogs::info(const std::string& title, const std::string& message,
                     const std::string& owner) {
  messageBox("info", "ok", title, message, owner);
}
void TkDialogs::warning(const std::string& title, const std::string& message,
                        const std::string& owner) {
  messageBox("warning", "ok", title, message, owner);
}
void TkDialogs::error(const std::string& title, const std::string& message,
                      const std::string& owner) {
  messageBox("error", "ok", title, message, owner);
}
bool TkDialogs::askYesNo(const std::string& title, const std::string& message,
                         const std::string& owner) {
  return messageBox("question", "yesno", title, message, owner) == "yes";
}
bool TkDialogs::askOkCancel(const std::string& title, const std::string& message,
                            const std::string& owner) {
  return messageBox("question", "okcancel", title, message, owner) == "ok";
}

std::string TkDialogs::openFile(const FileDialogOptions& options) {
  std::vector<Obj> words{Obj("tk_getOpenFile")};
  const std::string owner = appendFileOptions(words, options, false);
  return runDialog(words, owner, Obj()).str();
}

std::vector<std::string> TkDialogs::openFiles(const FileDialogOptions& options) {
  std::vector<Obj> words{Obj("tk_getOpenFile"), Obj("-multiple"), Obj(1)};
  const std::string owner = appendFileOptions(words, options, false);
  return runDialog(words, owner, Obj()).strings();
}

std::string TkDialogs::saveFile(const FileDialogOptions& options) {
  std::vector<Obj> words{Obj("tk_getSaveFile")};
  const std::string owner = appendFileOptions(words, options, true);
  return runDialog(words, owner, Obj()).str();
}

std::string TkDialogs::chooseFolder(const std::string& title, const std::string& initialDir,
                                    const std::string& owner) {
  std::vector<Obj> words{Obj("tk_chooseDirectory")};
  if (!title.empty()) words.insert(words.end(), {Obj("-title"), Obj(title)});
  if (!initialDir.empty()) words.insert(words.end(), {Obj("-initialdir"), Obj(initialDir)});
  const std::string parent = boxOwner(owner);
  if (!parent.empty()) words.insert(words.end(), {Obj("-parent"), Obj(parent)});
  return runDialog(words, parent, Obj()).str();
}

std::optional<std::string> TkDialogs::askString(const std::string& title,
                                                const std::string& prompt,
                                                const std::string& initial,
                                                const std::string& owner) {
  const std::string parent = boxOwner(owner);
  Toplevel box = Toplevel::create(mainWindow(interp_));
  box.title(title);
  // Kept above its owner, as Tk's own dialogs are; a withdrawn owner would hide it.
  if (!parent.empty() && interp_.call({"winfo", "viewable", parent}).toBool()) {
    interp_.call({"wm", "transient", box.path(), parent});
  }
  box.resizable(false, false);
  Widget label = createWidget("ttk::label", box, {{"-text", prompt}});
  label.pack({{"-padx", 10}, {"-pady", 5}, {"-anchor", "w"}});
  Entry entry = Entry::create(box, {{"-width", 40}});
  entry.set(initial);
  entry.pack({{"-padx", 10}, {"-pady", 5}, {"-fill", "x"}});
  Widget buttons = createWidget("ttk::frame", box);
  buttons.pack({{"-pady", 5}});

  auto result = std::make_shared<std::optional<std::string>>();
  auto accept = [result, entry, box] {
    *result = entry.get();
    box.destroy();
  };
  Widget ok = createWidget("ttk::button", buttons, {{"-text", "确定"}});
  ok.setCommand(accept);
  Widget cancel = createWidget("ttk::button", buttons, {{"-text", "取消"}});
  cancel.setCommand([box] { box.destroy(); });
  ok.pack({{"-side", "left"}, {"-padx", 5}});
  cancel.pack({{"-side", "left"}, {"-padx", 5}});
  entry.bind("<Return>", accept);
  box.protocol("WM_DELETE_WINDOW", [box] { box.destroy(); });

  auto [screenWidth, screenHeight] = screenSize(interp_);
  interp_.call({"update", "idletasks"});
  const int width = static_cast<int>(interp_.call({"winfo", "reqwidth", box.path()}).toInt());
  const int height = static_cast<int>(interp_.call({"winfo", "reqheight", box.path()}).toInt());
  box.geometry("+" + std::to_string((screenWidth - width) / 2) + "+" +
               std::to_string((screenHeight - height) / 2));
  entry.focus();
  interp_.tryCall({"grab", "set", box.path()});
  interp_.call({"tkwait", "window", box.path()});
  return *result;
}

// ----------------------------------------------------------------------------------- WorkerDialogs

template <class T>
std::optional<T> WorkerDialogs::ask(std::function<T()> question) {
  return queue_->ask<T>([asking = asking_, question = std::move(question)] {
    if (!asking) return question();
    asking(true);
    struct Answered {
      const std::function<void(bool)>& asking;
      ~Answered() { asking(false); }
    } answered{asking};
    return question();
  });
}

void WorkerDialogs::info(const std::string& title, const std::string& message, const std::string& owner) {
  ask<bool>([=] {
    dialogs().info(title, message, owner);
    return true;
  });
}
void WorkerDialogs::warning(const std::string& title, const std::string& message, const std::string& owner) {
  ask<bool>([=] {
    dialogs().warning(title, message, owner);
    return true;
  });
}
void WorkerDialogs::error(const std::string& title, const std::string& message, const std::string& owner) {
  ask<bool>([=] {
    dialogs().error(title, message, owner);
    return true;
  });
}
bool WorkerDialogs::askYesNo(const std::string& title, const std::string& message, const std::string& owner) {
  return ask<bool>([=] { return dialogs().askYesNo(title, message, owner); }).value_or(false);
}
bool WorkerDialogs::askOkCancel(const std::string& title, const std::string& message, const std::string& owner) {
  return ask<bool>([=] { return dialogs().askOkCancel(title, message, owner); }).value_or(false);
}
std::string WorkerDialogs::openFile(const FileDialogOptions& options) {
  return ask<std::string>([=] { return dialogs().openFile(options); }).value_or(std::string());
}
std::vector<std::string> WorkerDialogs::openFiles(const FileDialogOptions& options) {
  return ask<std::vector<std::string>>([=] { return dialogs().openFiles(options); })
      .value_or(std::vector<std::string>());
}
std::string WorkerDialogs::saveFile(const FileDialogOptions& options) {
  return ask<std::string>([=] { return dialogs().saveFile(options); }).value_or(std::string());
}
std::string WorkerDialogs::chooseFolder(const std::string& title, const std::string& initialDir,
                                        const std::string& owner) {
  return ask<std::string>([=] { return dialogs().chooseFolder(title, initialDir, owner); }).value_or(std::string());
}
std::optional<std::string> WorkerDialogs::askString(const std::string& title, const std::string& prompt,
                                                    const std::string& initial, const std::string& owner) {
  return ask<std::optional<std::string>>([=] { return dialogs().askString(title, prompt, initial, owner); })
      .value_or(std::nullopt);
}

// --------------------------------------------------------------------------------- ScriptedDialogs

std::optional<ScriptedDialogs::Answer> ScriptedDialogs::next() {
  if (answers_.empty()) return std::nullopt;
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedDialogs::info(const std::string& title, const std::string& message,
                           const std::string& owner) {
  asked_.push_back({"info", title, message, {}, {}, boxOwner(owner)});
}
void ScriptedDialogs::warning(const std::string& title, const std::string& message,
                              const std::string& owner) {
  asked_.push_back({"warning", title, message, {}, {}, boxOwner(owner)});
}
void ScriptedDialogs::error(const std::string& title, const std::string& message,
                            const std::string& owner) {
  asked_.push_back({"error", title, message, {}, {}, boxOwner(owner)});
}

bool ScriptedDialogs::askYesNo(const std::string& title, const std::string& message,
                               const std::string& owner) {
  asked_.push_back({"yesno", title, message, {}, {}, boxOwner(owner)});
  auto answer = next();
  return answer && std::holds_alternative<bool>(*answer) && std::get<bool>(*answer);
}

bool ScriptedDialogs::askOkCancel(const std::string& title, const std::string& message,
                                  const std::string& owner) {
  asked_.push_back({"okcancel", title, message, {}, {}, boxOwner(owner)});
  auto answer = next();
  return answer && std::holds_alternative<bool>(*answer) && std::get<bool>(*answer);
}

std::string ScriptedDialogs::openFile(const FileDialogOptions& options) {
  asked_.push_back({"open", options.title, {}, options, {}, boxOwner(options.parent)});
  auto answer = next();
  return answer && std::holds_alternative<std::string>(*answer) ? std::get<std::string>(*answer)
                                                                 : std::string();
}

std::vector<std::string> ScriptedDialogs::openFiles(const FileDialogOptions& options) {
  asked_.push_back({"openmany", options.title, {}, options, {}, boxOwner(options.parent)});
  auto answer = next();
  if (answer && std::holds_alternative<std::vector<std::string>>(*answer)) {
    return std::get<std::vector<std::string>>(*answer);
  }
  if (answer && std::holds_alternative<std::string>(*answer)) {
    return {std::get<std::string>(*answer)};
  }
  return {};
}

std::string ScriptedDialogs::saveFile(const FileDialogOptions& options) {
  asked_.push_back({"save", options.title, {}, options, {}, boxOwner(options.parent)});
  auto answer = next();
  return answer && std::holds_alternative<std::string>(*answer) ? std::get<std::string>(*answer)
                                                                 : std::string();
}

std::string ScriptedDialogs::chooseFolder(const std::string& title, const std::string& initialDir,
                                          const std::string& owner) {
  asked_.push_back({"folder", title, initialDir, {}, {}, boxOwner(owner)});
  auto answer = next();
  return answer && std::holds_alternative<std::string>(*answer) ? std::get<std::string>(*answer)
                                                                 : std::string();
}

std::optional<std::string> ScriptedDialogs::askString(const std::string& title,
                                                      const std::string& prompt,
                                                      const std::string& initial,
                                                      const std::string& owner) {
  asked_.push_back({"string", title, prompt, {}, initial, boxOwner(owner)});
  auto answer = next();
  if (answer && std::holds_alternative<std::string>(*answer)) return std::get<std::string>(*answer);
  return std::nullopt;
}

}  // namespace veltora::ui
