#include "launcher/window.h"

#include <chrono>
#include <iostream>

#include "core/app/seeding.h"
#include "core/app/settings_cfg.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/http.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "core/ui/hover.h"
#include "core/ui/interp.h"
#include "core/ui/messages.h"
#include "core/ui/style.h"
#include "core/ui/tasks.h"
#include "core/ui/waiting.h"
#include "core/ui/widgets.h"
#include "launcher/setting_xml.h"
#include "launcher/update.h"

namespace veltora::launcher {

namespace fs = std::filesystem;

// The running check: its waiting line, counting until the check ends, blank while a box of the
// check waits for the user. While it waits for the server the buttons take clicks: a click ends the
// check (`cancel`) and its command runs once the check has ended (`afterwards`); while the check
// unpacks a package over the work folder (`unpacking`) the buttons wait for its end.
struct UpdateCheck {
  std::unique_ptr<ui::WaitingLine> line;
  bool running = true;
  bool asking = false;
  bool unpacking = false;
  std::shared_ptr<platform::HttpCancel> cancel = std::make_shared<platform::HttpCancel>();
  std::function<void()> afterwards;
};

const std::vector<std::string> kLauncherButtonLabels = {
    "基础统计分析\n（适用于药械妆全字段标准数据统计）",
    "进阶统计分析\n（适用于所有表格数据和自定义分析）",
    "报告表质量评估\n（适用于药械全字段标准数据）",
    "工具箱\n（其他定制的小工具）",
    "手动更新资源库",
};

namespace {

const char* const kIntroduction =
    "本工作站适用于整理和分析国家医疗器械不良事件信息系统、国家药品不良反应监测系统和国家化妆品不良反应监测系统中导出的监测数据。";

// The text area of the window, found again by its fixed name.
ui::ScrolledText textArea(ui::Interp& interp) {
  ui::ScrolledText area;
  area.frame = ui::Widget(interp, ".text_area");
  area.text = ui::Widget(interp, ".text_area.text");
  return area;
}

// The button font: "微软雅黑" where installed, else the machine's CJK font.
std::string buttonFontFamily() {
  ui::FontCatalog fonts = ui::systemFontCatalog();
  if (fonts.installed("微软雅黑")) return "微软雅黑";
  return ui::chooseCjkFont("Linux", fonts);
}

UpdateContext updateContext(const LauncherState& state) {
  UpdateContext context;
  context.programFolder = state.csdir;
  context.settings = state.settings;
  context.http = state.http;
  context.console = state.console;
  context.stallLimit = state.updateStallLimit;
  return context;
}

const char* const kWaitingLine = ".frame0.waiting";

void setButtonsEnabled(ui::Interp& interp, bool enabled) {
  for (std::size_t index = 0; index < kLauncherButtonLabels.size(); ++index) {
    const std::string button = ".frame0.button" + std::to_string(index + 1);
    if (interp.windowExists(button)) interp.call({button, "configure", "-state", enabled ? "normal" : "disabled"});
  }
}

// Shows `text` on the waiting line of `check`, counting from now.
void countOnWaitingLine(ui::Interp& interp, UpdateCheck& check, const std::string& text) {
  if (!interp.windowExists(kWaitingLine)) return;
  if (check.line) check.line->end("");
  check.line = std::make_unique<ui::WaitingLine>(interp, ui::Widget(interp, kWaitingLine), text);
  const auto started = std::chrono::steady_clock::now();
  UpdateCheck* counted = &check;
  check.line->count([started, counted]() -> std::optional<std::chrono::steady_clock::time_point> {
    if (counted->asking) return std::nullopt;
    return started;
  });
}

// A button's command: at once when no update check runs; while one waits for the server, the click
// ends it and the command follows once it has ended.
void afterTheCheck(ui::Interp& interp, LauncherState& state, const std::function<void()>& command) {
  const std::shared_ptr<UpdateCheck> check = state.updateCheck;
  if (!check || !check->running) return command();
  if (check->afterwards) return;
  check->afterwards = command;
  check->cancel->cancel();
  setButtonsEnabled(interp, false);
  if (!check->unpacking) countOnWaitingLine(interp, *check, kUpdateEndingText);
}

// Runs the online update check on a worker. Its console lines and its questions reach the window's
// thread through one queue, in the order the check makes them; the window drains it while its event
// loop draws the window and counts the waiting line.
void startUpdateCheck(ui::Interp& interp, LauncherState& state) {
  auto check = std::make_shared<UpdateCheck>();
  state.updateCheck = check;
  countOnWaitingLine(interp, *check, kUpdateWaitingText);

  auto queue = std::make_shared<ui::MessageQueue>();
  std::ostream* console = state.console;
  ui::Interp* gui = &interp;
  ui::startMessagePump(interp, ui::mainWindow(interp).path(), queue,
                       [gui, queue, check, console](const ui::Message& message) {
                         if (message.kind == ui::MessageKind::Log) {
                           *console << std::any_cast<const std::string&>(message.payload) << std::flush;
                           return;
                         }
                         if (message.kind != ui::MessageKind::Complete) return;
                         queue->close();
                         check->running = false;
                         if (check->line) check->line->end("");
                         setButtonsEnabled(*gui, true);
                         // A command clicked meanwhile runs from a timer of its own: a tool's
                         // command destroys the window whose messages are being handled here.
                         if (std::function<void()> command = std::move(check->afterwards)) {
                           check->afterwards = nullptr;
                           gui->after(0, std::move(command));
                         }
                       });
  const std::weak_ptr<UpdateCheck> asked = check;
  ui::startBackgroundTask([queue, asked, gui, cancel = check->cancel, context = updateContext(state)]() mutable {
    ui::LogLineBuffer lines(queue);
    std::ostream workerConsole(&lines);
    ui::WorkerDialogs dialogs(queue, [asked](bool asking) {
      if (const auto running = asked.lock()) running->asking = asking;
    });
    context.console = &workerConsole;
    context.dialogs = &dialogs;
    context.cancel = cancel.get();
    context.unpacking = [queue, asked, gui] {
      queue->run([asked, gui] {
        const auto running = asked.lock();
        if (!running) return;
        running->unpacking = true;
        setButtonsEnabled(*gui, false);
        if (!running->afterwards) countOnWaitingLine(*gui, *running, kUpdateUnpackingText);
      });
    };
    try {
      update_database(context, "wvk.zip");
    } catch (const std::exception& failure) {
      workerConsole << "资源库获取更新不成功。" << std::endl;
      dialogs.error("错误", "资源库获取更新不成功：" + platform::describeFailure(failure));
    }
    lines.flushLine();
    queue->post(ui::MessageKind::Complete);
  });
}

void runChildAndLauncher(ui::Interp& interp, LauncherState& state, const fs::path& program) {
  ui::mainWindow(interp).destroy();
  try {
    state.runChild(program);
  } catch (const std::exception&) {
    // A tool that cannot start is not reported: the new launcher window opens at once.
  }
  try {
    state.runChild(state.csdir / "veltora");
  } catch (const std::exception&) {
  }
}

}  // namespace

void buildLauncherWindow(ui::Interp& interp, LauncherState& state) {
  ui::Toplevel root(ui::mainWindow(interp));
  root.title("药物警戒数据分析工作平台 Veltora " + state.version_now);
  root.center(700, 620, ui::Rounding::TowardZero);
  root.configure({{"-background", "steelblue"}});

  ui::Widget frame0 =
      ui::createWidget("ttk::frame", root, {{"-width", 90}, {"-height", 20}}, "frame0");
  frame0.pack({{"-side", "left"}});
  try {
    const std::string family = buttonFontFamily();
    const ui::Obj font = ui::Obj::list({ui::Obj(family), ui::Obj(12)});
    const std::vector<std::function<void()>> actions = {
        [&interp, &state] { load_app(interp, state, "brenvo"); },
        [&interp, &state] { load_app(interp, state, "tarnix"); },
        [&interp, &state] { load_app(interp, state, "holvane"); },
        [&interp, &state] { load_app2(interp, state, "mirelox"); },
        [&state] { update_database_local(updateContext(state)); },
    };
    std::vector<std::function<void()>> commands;
    for (const std::function<void()>& action : actions) {
      commands.push_back([&interp, &state, action] { afterTheCheck(interp, state, action); });
    }
    for (std::size_t index = 0; index < kLauncherButtonLabels.size(); ++index) {
      ui::Widget button = ui::createWidget(
          "button", frame0,
          {{"-text", kLauncherButtonLabels[index]},
           {"-background", "steelblue"},
           {"-foreground", "snow"},
           {"-height", 2},
           {"-width", 30},
           {"-font", font},
           {"-relief", "groove"},
           {"-activebackground", "lightsteelblue"}},
          "button" + std::to_string(index + 1));
      button.setCommand(commands[index]);
      button.pack();
      ui::bindHover(button, "steelblue");
    }
    ui::createWidget("label", frame0,
                     {{"-background", "steelblue"},
                      {"-foreground", "snow"},
                      {"-font", ui::Obj::list({ui::Obj(family), ui::Obj(10)})}},
                     "waiting")
        .pack({{"-fill", "x"}});
  } catch (const std::exception& failure) {
    *state.console << "Error: " << platform::describeFailure(failure) << std::endl;
  }

  ui::ScrolledText area;
  area.frame = ui::createWidget("frame", root, {}, "text_area");
  area.text = ui::createWidget("text", area.frame,
                               {{"-width", 400}, {"-height", 400}, {"-background", "#FFFFFF"}},
                               "text");
  area.scrollbar = ui::createWidget("ttk::scrollbar", area.frame, {{"-orient", "vertical"}}, "bar");
  area.text.configure({{"-yscrollcommand", ui::Obj::list({area.scrollbar.path(), "set"})}});
  area.scrollbar.configure({{"-command", ui::Obj::list({area.text.path(), "yview"})}});
  area.scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  area.text.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  area.frame.pack({{"-padx", 5}, {"-pady", 5}});
  area.append(std::string(11, '\n') + kIntroduction + "\n\n" + "\n\n");
}

void prepareLauncher(ui::Interp& interp, LauncherState& state) {
  std::ostream& console = *state.console;
  app::read_setting_cfg(state.csdir);
  app::SettingsRecord record = app::open_setting_cfg(state.csdir);
  std::optional<std::string> settingdir = app::settingdirOf(record);
  if (!settingdir) {
    ui::dialogs().info("提示",
                       "未发现默认配置文件夹，请选择一个。如该配置文件夹中并无配置文件，将生成默认配置文件。");
    const std::string answer = ui::dialogs().chooseFolder("", "");
    const std::string chosen = app::normalisedFolder(app::get_directory_path(answer, state.def_path));
    app::update_setting_cfg(state.csdir, "settingdir", text::PyValue::str(chosen));
    // setting.xml names the same work folder, so the workbench and the updates find it too.
    generate_setting_xml(app::open_setting_cfg(state.csdir), settingXmlPath(state.csdir));
    settingdir = chosen;
  }

  const fs::path configFolder = platform::pathFromUtf8(*settingdir);
  if (!fs::exists(configFolder)) fs::create_directories(configFolder);
  const std::string shown = platform::pathToUtf8(configFolder);
  textArea(interp).append("\n配置文件路径：" + shown + "\n");
  console << "peizhidir: " << shown << std::endl;

  startUpdateCheck(interp, state);
}

bool updateCheckRunning(const LauncherState& state) { return state.updateCheck && state.updateCheck->running; }

void load_ui(ui::Interp& interp, LauncherState& state) {
  buildLauncherWindow(interp, state);
  prepareLauncher(interp, state);
  interp.mainLoop();
  *state.console << "done." << std::endl;
}

void load_app(ui::Interp& interp, LauncherState& state, const std::string& package_name) {
  runChildAndLauncher(interp, state, state.csdir / platform::pathFromUtf8(package_name));
}

void load_app2(ui::Interp& interp, LauncherState& state, const std::string& package_name) {
  const fs::path toolbox = platform::pathFromUtf8(state.settings.toolboxPath);
  std::error_code error;
  if (!toolbox.is_absolute() || !fs::is_regular_file(toolbox, error)) {
    ui::dialogs().error("错误", "未找到工具箱程序：" + state.settings.toolboxPath);
    return;
  }
  (void)package_name;  // the toolbox is found by its configured path, not by name
  runChildAndLauncher(interp, state, toolbox);
}

}  // namespace veltora::launcher
