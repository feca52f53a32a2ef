#include "core/ui/dialogs.h"

#include <stdexcept>

#include "core/ui/widgets.h"

namespace veltora::ui {

namespace {

std::shared_ptr<Dialogs>& currentService() {
  static std::shared_ptr<Dialogs> service;
  return service;
}

void appendFileOptions(std::vector<Obj>& words, const FileDialogOptions& options, bool save) {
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
  if (!options.parent.empty()) words.insert(words.end(), {Obj("-parent"), Obj(options.parent)});
}

}  // namespace

Dialogs& dialogs() {
  if (!currentService()) throw std::logic_error("no dialogs service installed");
  return *currentService();
}

std::shared_ptr<Dialogs> installDialogs(std::shared_ptr<Dialogs> service) {
  std::swap(currentService(), service);
  return service;
}

// --------------------------------------------------------------------------------------- TkDialogs

std::string TkDialogs::messageBox(const std::string& icon, const std::string& type,
                                  const std::string& title, const std::string& message) {
  return interp_
      .call({"tk_messageBox", "-icon", icon, "-type", type, "-title", title, "-message", message})
      .str();
}

void TkDialogs::info(const std::string& title, const std::string& message) {
  messageBox("info", "ok", title, message);
}
void TkDialogs::warning(const std::string& title, const std::string& message) {
  messageBox("warning", "ok", title, message);
}
void TkDialogs::error(const std::string& title, const std::string& message) {
  messageBox("error", "ok", title, message);
}
bool TkDialogs::askYesNo(const std::string& title, const std::string& message) {
  return messageBox("question", "yesno", title, message) == "yes";
}
bool TkDialogs::askOkCancel(const std::string& title, const std::string& message) {
  return messageBox("question", "okcancel", title, message) == "ok";
}

std::string TkDialogs::openFile(const FileDialogOptions& options) {
  std::vector<Obj> words{Obj("tk_getOpenFile")};
  appendFileOptions(words, options, false);
  return interp_.call(words).str();
}

std::vector<std::string> TkDialogs::openFiles(const FileDialogOptions& options) {
  std::vector<Obj> words{Obj("tk_getOpenFile"), Obj("-multiple"), Obj(1)};
  appendFileOptions(words, options, false);
  return interp_.call(words).strings();
}

std::string TkDialogs::saveFile(const FileDialogOptions& options) {
  std::vector<Obj> words{Obj("tk_getSaveFile")};
  appendFileOptions(words, options, true);
  return interp_.call(words).str();
}

std::string TkDialogs::chooseFolder(const std::string& title, const std::string& initialDir) {
  std::vector<Obj> words{Obj("tk_chooseDirectory")};
  if (!title.empty()) words.insert(words.end(), {Obj("-title"), Obj(title)});
  if (!initialDir.empty()) words.insert(words.end(), {Obj("-initialdir"), Obj(initialDir)});
  return interp_.call(words).str();
}

std::optional<std::string> TkDialogs::askString(const std::string& title,
                                                const std::string& prompt,
                                                const std::string& initial) {
  Toplevel box = Toplevel::create(mainWindow(interp_));
  box.title(title);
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

// --------------------------------------------------------------------------------- ScriptedDialogs

std::optional<ScriptedDialogs::Answer> ScriptedDialogs::next() {
  if (answers_.empty()) return std::nullopt;
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedDialogs::info(const std::string& title, const std::string& message) {
  asked_.push_back({"info", title, message, {}, {}});
}
void ScriptedDialogs::warning(const std::string& title, const std::string& message) {
  asked_.push_back({"warning", title, message, {}, {}});
}
void ScriptedDialogs::error(const std::string& title, const std::string& message) {
  asked_.push_back({"error", title, message, {}, {}});
}

bool ScriptedDialogs::askYesNo(const std::string& title, const std::string& message) {
  asked_.push_back({"yesno", title, message, {}, {}});
  auto answer = next();
  return answer && std::holds_alternative<bool>(*answer) && std::get<bool>(*answer);
}

bool ScriptedDialogs::askOkCancel(const std::string& title, const std::string& message) {
  asked_.push_back({"okcancel", title, message, {}, {}});
  auto answer = next();
  return answer && std::holds_alternative<bool>(*answer) && std::get<bool>(*answer);
}

std::string ScriptedDialogs::openFile(const FileDialogOptions& options) {
  asked_.push_back({"open", options.title, {}, options, {}});
  auto answer = next();
  return answer && std::holds_alternative<std::string>(*answer) ? std::get<std::string>(*answer)
                                                                 : std::string();
}

std::vector<std::string> ScriptedDialogs::openFiles(const FileDialogOptions& options) {
  asked_.push_back({"openmany", options.title, {}, options, {}});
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
  asked_.push_back({"save", options.title, {}, options, {}});
  auto answer = next();
  return answer && std::holds_alternative<std::string>(*answer) ? std::get<std::string>(*answer)
                                                                 : std::string();
}

std::string ScriptedDialogs::chooseFolder(const std::string& title, const std::string& initialDir) {
  asked_.push_back({"folder", title, initialDir, {}, {}});
  auto answer = next();
  return answer && std::holds_alternative<std::string>(*answer) ? std::get<std::string>(*answer)
                                                                 : std::string();
}

std::optional<std::string> ScriptedDialogs::askString(const std::string& title,
                                                      const std::string& prompt,
                                                      const std::string& initial) {
  asked_.push_back({"string", title, prompt, {}, initial});
  auto answer = next();
  if (answer && std::holds_alternative<std::string>(*answer)) return std::get<std::string>(*answer);
  return std::nullopt;
}

}  // namespace veltora::ui
