#include "launcher/update.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>

#include "core/platform/clock.h"
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/http.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "launcher/setting_xml.h"
#include "launcher/version_order.h"

namespace veltora::launcher {

namespace fs = std::filesystem;

namespace {

// The file whose presence in the work folder means a resource library is installed.
const char* const kSampleWorkbook = "0（范例）比例失衡关键字库.xls";
const char* const kServerVersionFile = "veltoraver.txt";
// How many failed members the box of an unpacking names, and how much of each name it shows.
const std::size_t kShownFailures = 5;
const std::size_t kShownNameCharacters = 40;

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

platform::HttpRequest fileRequest(const UpdateContext& context, const std::string& filename,
                                  std::chrono::seconds timeout, std::uint64_t maxBytes) {
  const LauncherSettings& settings = context.settings;
  std::string url = settings.updateUrl;
  if (url.empty() || url.back() != '/') url += '/';
  const std::string body = "{\"username_iv\": " + jsonString(settings.username_iv) +
                           ", \"username_ct\": " + jsonString(settings.username_ct) +
                           ", \"password_iv\": " + jsonString(settings.password_iv) +
                           ", \"password_ct\": " + jsonString(settings.password_ct) +
                           ", \"filename\": " + jsonString(filename) + "}";
  platform::HttpRequest request = platform::HttpRequest::postJson(url + "api/download_file", body, maxBytes);
  request.connectTimeout = std::chrono::seconds(10);
  request.totalTimeout = timeout;
  request.stallTimeout = context.stallLimit;
  return request;
}

// The body of an answer as UTF-8 text: UTF-8, or GB18030 where its bytes are no UTF-8 at all
// (platform::judgeUtf8); nullopt when it is neither. A body of which only the start was kept
// (`wholeBytes` beyond its size) may end inside a character, which is left out; so is the cut last
// character of a body sent so when it is only shown (`shown`), while a value read from it (the
// version) is then no text.
std::optional<std::string> decodedBody(std::string_view body, std::uint64_t wholeBytes, bool shown) {
  const platform::Utf8Judgement judgement = platform::judgeUtf8(body);
  switch (judgement.form) {
    case platform::Utf8Form::Valid: return std::string(body);
    case platform::Utf8Form::CutEnd:
      if (!shown && wholeBytes <= body.size()) return std::nullopt;
      return std::string(body.substr(0, judgement.at));
    case platform::Utf8Form::Faulty: return std::nullopt;
    case platform::Utf8Form::NotUtf8: break;
  }
  const std::size_t mayDrop = wholeBytes > body.size() ? std::min<std::size_t>(3, body.size()) : 0;
  for (std::size_t drop = 0; drop <= mayDrop; ++drop) {
    const std::string_view kept = body.substr(0, body.size() - drop);
    if (platform::isValidIn(kept, platform::Encoding::Gb18030)) {
      return platform::toUtf8(kept, platform::Encoding::Gb18030);
    }
  }
  return std::nullopt;
}

// A refusal whose body went to the download's file (a 2xx status other than 200): the start of the
// file and its length, as a refusal's body is kept.
void keepStartOf(const fs::path& file, platform::HttpResponse& response) {
  std::ifstream in(file, std::ios::binary);
  std::string start(64 * 1024, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  std::error_code ignored;
  const auto size = fs::file_size(file, ignored);
  response.bodyBytes = ignored ? start.size() : size;
  response.body = std::move(start);
}

bool startsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t at = 0; at < start.size(); ++at) {
    if (std::tolower(static_cast<unsigned char>(text[at])) != start[at]) return false;
  }
  return true;
}

// Whether an answer is a web page (a server's error page): by its content type, or by how its text
// begins.
bool isWebPage(const platform::HttpResponse& response, std::string_view text) {
  for (const platform::HttpHeader& header : response.headers) {
    if (header.name.size() == 12 && startsWithNoCase(header.name, "content-type")) {
      return startsWithNoCase(header.value, "text/html") || startsWithNoCase(header.value, "application/xhtml");
    }
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  return startsWithNoCase(text, "<!doctype html") || startsWithNoCase(text, "<html");
}

// A refused answer as the boxes say it: its status as a user reads it, then the start of its body in
// quotes, bounded. A web page's markup says nothing to a user: the box names it as a page and its
// start goes to the console.
std::string refusalText(const platform::HttpResponse& response, std::ostream& console) {
  std::string shown = platform::statusText(response.status);
  const std::uint64_t whole = std::max<std::uint64_t>(response.bodyBytes, response.body.size());
  if (whole == 0) return shown;
  const std::optional<std::string> text = decodedBody(response.body, whole, true);
  if (!text) return shown + "，回答内容无法显示（共 " + text::groupedDigits(whole) + " 字节，不是文字）";
  if (isWebPage(response, *text)) {
    console << "服务器回答的网页：" << text::boundedExcerpt(*text, whole) << std::endl;
    return shown + "，回答是一个网页（开头已写到控制台）";
  }
  return shown + "，回答内容：“" + text::boundedExcerpt(*text, whole) + "”";
}

bool isReadableFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return in.good();
}

// Deletes a file when the scope ends, whatever the outcome.
class RemoveOnExit {
 public:
  void set(fs::path file) { file_ = std::move(file); }
  ~RemoveOnExit() {
    if (!file_.empty()) {
      std::error_code ignored;
      fs::remove(file_, ignored);
    }
  }

 private:
  fs::path file_;
};

ui::Dialogs& dialogsOf(const UpdateContext& context) { return context.dialogs ? *context.dialogs : ui::dialogs(); }

void reportUnpackOutcome(ui::Dialogs& dialogs, const std::vector<UnpackFailure>& failures,
                         const std::string& successTitle, const std::string& successText) {
  if (!failures.empty()) {
    dialogs.warning("警告", unpackFailureText(failures));
  } else {
    dialogs.info(successTitle, successText);
  }
}

// The version of version.txt in the work folder, which every update compares: a text that is no
// version stops every online update, so the sentence names the file and what mends it.
void checkLocalVersion(const std::string& local_version, const UpdateContext& context) {
  if (isVersion(local_version)) return;
  std::ostringstream ignored;
  const std::optional<fs::path> workDir = get_work_dir(context.programFolder, ignored);
  const std::string file = workDir ? platform::pathToUtf8(*workDir / "version.txt") : "version.txt";
  const std::string what =
      local_version.empty() ? "是空的" : "中的“" + text::boundedExcerpt(local_version) + "”不是版本号";
  throw Error("工作文件夹的版本文件 " + file + " " + what +
              "：应写有资源库的版本号（如 1.2.0）；删除该文件则视为没有安装资源库");
}

// What went wrong with one member, without its name or the path it was to be written to: the
// warning box names the member itself, once.
std::string memberCause(const std::exception& failure) {
  if (const auto* member = dynamic_cast<const platform::ZipMemberError*>(&failure)) return member->cause();
  return platform::describeFailure(failure);
}

}  // namespace

std::optional<fs::path> get_work_dir(const fs::path& programFolder, std::ostream& console) {
  const fs::path file = settingXmlPath(programFolder);
  std::error_code error;
  if (!fs::exists(file, error)) return programFolder;
  try {
    std::optional<std::string> workDir = readWorkDirElement(file);
    if (!workDir) return std::nullopt;
    return platform::pathFromUtf8(*workDir);
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    console << "读取setting.xml失败: " << cause << std::endl;
    throw Error(cause);
  }
}

std::string get_local_version(const fs::path& programFolder, std::ostream& console) {
  std::optional<fs::path> workDir = get_work_dir(programFolder, console);
  if (!workDir) throw Error("setting.xml 的 work_dir 为空，无法确定工作文件夹");
  const fs::path file = *workDir / "version.txt";
  std::error_code error;
  if (!fs::exists(file, error)) return "0.0.0";
  try {
    std::string content = platform::readSettingsFile(file);
    if (!platform::isValidUtf8(content)) throw Error(platform::pathToUtf8(file) + " 不是 UTF-8 文本");
    if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
    return std::string(text::strip(content));
  } catch (const std::exception& failure) {
    console << "读取版本文件失败: " << platform::describeFailure(failure) << std::endl;
    return "0.0.0";
  }
}

std::optional<fs::path> create_backup(const fs::path& work_dir, std::ostream& console) {
  try {
    const fs::path backupFolder = work_dir / "backup";
    fs::create_directories(backupFolder);

    const std::time_t now = std::chrono::system_clock::to_time_t(platform::clock().now());
    std::tm local{};
    localtime_r(&now, &local);
    // The time to the second, then two random digits. A backup never replaces another: where an
    // earlier backup of the same second holds the name, the next free digits are taken.
    static std::mt19937 random{std::random_device{}()};
    const int drawn = std::uniform_int_distribution<int>(10, 99)(random);
    fs::path archive;
    for (int step = 0; step < 90 && archive.empty(); ++step) {
      std::ostringstream name;
      name << std::put_time(&local, "%Y%m%d_%H%M%S") << "_" << 10 + (drawn - 10 + step) % 90 << ".zip";
      std::error_code taken;
      if (!fs::exists(backupFolder / name.str(), taken) && !taken) archive = backupFolder / name.str();
    }
    if (archive.empty()) {
      std::ostringstream second;
      second << std::put_time(&local, "%Y%m%d_%H%M%S");
      throw Error("备份文件夹 " + platform::pathToUtf8(backupFolder) + " 中 " + second.str() +
                  " 这一秒的 90 个备份名都已有文件");
    }

    platform::ZipWriter writer(archive);
    std::error_code walkError;
    fs::recursive_directory_iterator walk(work_dir, fs::directory_options::skip_permission_denied,
                                          walkError);
    for (; !walkError && walk != fs::recursive_directory_iterator(); walk.increment(walkError)) {
      const fs::directory_entry& entry = *walk;
      std::error_code kindError;
      if (entry.is_directory(kindError) && !entry.is_symlink(kindError)) {
        if (entry.path().filename() == "backup") walk.disable_recursion_pending();
        continue;
      }
      if (!entry.is_regular_file(kindError)) continue;
      const fs::path relative = entry.path().lexically_relative(work_dir);
      if (!isReadableFile(entry.path())) {
        console << "无法备份文件 " << platform::pathToUtf8(entry.path()) << ": 无法读取" << std::endl;
        continue;
      }
      try {
        writer.addFile(platform::zipMemberName(relative), entry.path());
      } catch (const std::exception& failure) {
        console << "无法备份文件 " << platform::pathToUtf8(entry.path()) << ": " << platform::describeFailure(failure)
                << std::endl;
      }
    }
    writer.close();
    return archive;
  } catch (const std::exception& failure) {
    console << "创建备份失败: " << platform::describeFailure(failure) << std::endl;
    return std::nullopt;
  }
}

std::vector<UnpackFailure> unpack_update_package(const fs::path& package_path, const fs::path& work_dir,
                                                 std::ostream& console) {
  platform::ZipReader reader(package_path);
  const std::string folderText = platform::pathToUtf8(work_dir);
  const fs::path versionFile = work_dir / "version.txt";
  std::uint64_t budget = kPackageLimit;
  std::vector<UnpackFailure> failures;
  // The version file raises the installed version, so it is written last and only over a complete
  // library; otherwise the update is tried again at the next start.
  const platform::ZipMember* versionMember = nullptr;
  auto unpack = [&](const platform::ZipMember& member, const fs::path& target) {
    if (member.isFolder) {
      std::error_code kind;
      if (fs::exists(target, kind) && !fs::is_directory(target, kind)) throw Error("已有同名的文件");
      std::error_code made;
      fs::create_directories(target, made);
      if (made) throw Error("无法创建文件夹（" + platform::errorCodeCause(made) + "）");
    } else {
      budget -= reader.extractTo(member.index, target, budget);
    }
    console << "已解压文件: " << text::boundedExcerpt(member.name) << " 到 " << folderText << std::endl;
  };
  auto warn = [&](const platform::ZipMember& member, const std::exception& failure) {
    failures.push_back({member.name, memberCause(failure)});
    console << "解压文件 " << text::boundedExcerpt(member.name) << " 时出错: " << failures.back().cause << std::endl;
  };
  for (const platform::ZipMember& member : reader.members()) {
    try {
      if (member.isLink) throw Error("压缩包中的链接不予解压");
      const fs::path target = platform::safeMemberPath(work_dir, member.name);
      if (!member.isFolder && target == versionFile) {
        versionMember = &member;
        continue;
      }
      unpack(member, target);
    } catch (const std::exception& failure) {
      warn(member, failure);
    }
  }
  if (versionMember && !failures.empty()) {
    console << "有文件解压失败，version.txt 未更新" << std::endl;
  } else if (versionMember) {
    try {
      unpack(*versionMember, versionFile);
    } catch (const std::exception& failure) {
      warn(*versionMember, failure);
    }
  }
  return failures;
}

std::string unpackFailureText(const std::vector<UnpackFailure>& failures) {
  std::string text = "资源库更新未完成：" + text::groupedDigits(failures.size()) + " 个文件解压失败。";
  const std::size_t shown = std::min(failures.size(), kShownFailures);
  for (std::size_t index = 0; index < shown; ++index) {
    text += "\n解压文件 " + text::lineExcerpt(failures[index].member, kShownNameCharacters) + " 时出错: " +
            failures[index].cause;
  }
  if (failures.size() > shown) {
    text += "\n另有 " + text::groupedDigits(failures.size() - shown) + " 个文件解压失败，控制台上列有全部文件。";
  }
  return text;
}

// The launcher's two doors to the network (declared in core/platform/http.h, which lets no other
// source of the launcher send).
platform::HttpResponse askUpdateServer(platform::HttpClient& client, const platform::HttpRequest& request,
                                       const platform::HttpCancel* cancel) {
  return client.send(platform::HttpClient::Pass(), request, cancel);
}

platform::HttpDownload downloadFromUpdateServer(platform::HttpClient& client, const platform::HttpRequest& request,
                                                std::string_view suffix, const platform::HttpCancel* cancel) {
  return client.download(platform::HttpClient::Pass(), request, suffix, cancel);
}

bool check_server_connection(const UpdateContext& context) {
  platform::HttpRequest request = platform::HttpRequest::get(context.settings.updateUrl, kProbeAnswerLimit);
  request.connectTimeout = std::chrono::seconds(3);
  request.totalTimeout = std::chrono::seconds(3);
  platform::HttpResponse response = askUpdateServer(*context.http, request, context.cancel);
  // Only the status counts: a front page beyond the cap is an answer all the same.
  if (!response.answered() && response.failure != platform::HttpFailure::TooLarge) return false;
  *context.console << "资源库更新检查中..." << std::endl;
  return response.status == 200;
}

void update_database(const UpdateContext& context, const std::string& filename) {
  std::ostream& console = *context.console;
  ui::Dialogs& dialogs = dialogsOf(context);
  const auto ended = [&] { return context.cancel && context.cancel->cancelled(); };
  const bool reachable = check_server_connection(context);
  if (ended()) {
    console << "已跳过资源库更新。" << std::endl;
    return;
  }
  if (!reachable) {
    std::optional<fs::path> workDir = get_work_dir(context.programFolder, console);
    if (!workDir) throw Error("setting.xml 的 work_dir 为空，无法确定工作文件夹");
    std::error_code error;
    if (!fs::exists(*workDir / platform::pathFromUtf8(kSampleWorkbook), error)) {
      dialogs.error("错误", "未配置资源库，网络不通，请手动离线配置。");
    } else {
      console << "网络不通，无法自动更新资源库" << std::endl;
    }
    return;
  }

  RemoveOnExit temporaryPackage;
  std::optional<fs::path> backup_path;
  // The end of an update the window ended (the user went on): the console says so, and no box.
  const auto skipped = [&] {
    console << "已跳过资源库更新。";
    if (backup_path) console << "更新前的备份：" << platform::pathToUtf8(*backup_path);
    console << std::endl;
  };
  try {
    const std::string local_version = get_local_version(context.programFolder, console);

    platform::HttpResponse versionAnswer = askUpdateServer(
        *context.http, fileRequest(context, kServerVersionFile, std::chrono::seconds(30), kVersionAnswerLimit),
        context.cancel);
    if (ended()) return skipped();
    if (!versionAnswer.answered()) throw Error(versionAnswer.description);
    if (versionAnswer.status != 200) {
      const std::string text = "无法获取服务器版本: " + refusalText(versionAnswer, console);
      console << text << std::endl;
      dialogs.error("错误", text);
      return;
    }
    const std::string server_version(
        text::strip(decodedBody(versionAnswer.body, 0, false).value_or("(无法显示的内容)")));
    if (server_version.empty()) {
      dialogs.error("错误", "服务器版本号无效");
      return;
    }
    if (!isVersion(server_version)) {
      throw Error("服务器回答的“" + text::boundedExcerpt(server_version) + "”不是版本号");
    }
    checkLocalVersion(local_version, context);
    if (compareVersions(server_version, local_version) <= 0) {
      console << "当前资源库版本 " << text::boundedExcerpt(local_version) << " 已经是最新版本，无需更新。" << std::endl;
      return;
    }

    std::optional<fs::path> workDir = get_work_dir(context.programFolder, console);
    if (!workDir) throw Error("setting.xml 的 work_dir 为空，无法确定工作文件夹");
    backup_path = create_backup(*workDir, console);
    if (ended()) return skipped();
    if (backup_path) {
      console << "检测到资源库有更新版本,正在更新资源库。\n正在创建原来的资源库备份... 已创建备份文件: "
              << platform::pathToUtf8(backup_path->filename()) << std::endl;
    } else if (!dialogs.askYesNo("备份失败",
                                 "检测到资源库有更新版本,正在更新资源库。但原来的资源库创建备份失败，是否继续更新？")) {
      return;
    }

    platform::HttpDownload package = downloadFromUpdateServer(
        *context.http, fileRequest(context, filename, std::chrono::seconds(600), kPackageLimit), ".zip",
        context.cancel);
    temporaryPackage.set(package.file);
    if (ended()) return skipped();
    if (!package.response.answered()) throw Error(package.response.description);
    if (package.response.status != 200) {
      platform::HttpResponse refused = package.response;
      if (refused.body.empty() && !package.file.empty()) keepStartOf(package.file, refused);
      const std::string text = "文件下载失败: " + refusalText(refused, console);
      console << text << std::endl;
      dialogs.error("错误", text);
      return;
    }
    try {
      platform::ZipReader probe(package.file);
    } catch (const Error&) {
      throw Error("服务器发来的更新包不是有效的ZIP压缩包");
    }
    fs::create_directories(*workDir);
    if (context.unpacking) context.unpacking();
    const std::vector<UnpackFailure> failures = unpack_update_package(package.file, *workDir, console);
    reportUnpackOutcome(dialogs, failures, "资源库更新成功",
                        "检测到资源库有更新版本。成功从版本 " + text::boundedExcerpt(local_version) + " 更新到 " +
                            text::boundedExcerpt(server_version) + "！");
  } catch (const std::exception& failure) {
    // Said in the window too: it comes back at every start until the server or the package is mended.
    const std::string cause = platform::describeFailure(failure);
    console << "处理文件时出现异常: " << cause << std::endl;
    std::string text = "资源库更新失败：" + cause;
    if (backup_path) text += "\n更新前的备份：" + platform::pathToUtf8(*backup_path);
    dialogs.error("错误", text);
  }
}

std::optional<std::string> select_zip_file() {
  ui::FileDialogOptions options;
  options.title = "选择资源库更新包";
  options.initialDir = platform::pathToUtf8(platform::homeFolder());
  options.fileTypes = {{"ZIP压缩包", {"*.zip"}}, {"所有文件", {"*.*"}}};
  std::string chosen = ui::dialogs().openFile(options);
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

void update_database_local(const UpdateContext& context) {
  std::ostream& console = *context.console;
  ui::Dialogs& dialogs = dialogsOf(context);
  std::optional<fs::path> workDir;
  try {
    workDir = get_work_dir(context.programFolder, console);
  } catch (const std::exception& failure) {
    dialogs.error("错误", std::string("更新资源库时出错: ") + platform::describeFailure(failure));
    return;
  }
  std::optional<std::string> chosen = select_zip_file();
  if (!chosen) return;
  try {
    std::optional<fs::path> backup_path;
    if (workDir) backup_path = create_backup(*workDir, console);
    if (backup_path) {
      console << "正在更新资源库...\n已创建备份文件: "
              << platform::pathToUtf8(backup_path->filename()) << std::endl;
    } else if (!dialogs.askYesNo("备份失败", "正在更新资源库，但创建备份失败，是否继续更新？")) {
      return;
    }
    if (!workDir) throw Error("setting.xml 的 work_dir 为空，没有可以解压到的工作文件夹");

    const fs::path package = platform::pathFromUtf8(*chosen);
    if (!isReadableFile(package)) throw Error("无法读取文件 " + *chosen);
    try {
      platform::ZipReader probe(package);
    } catch (const Error&) {
      dialogs.error("错误", "选择的文件不是有效的ZIP压缩包");
      return;
    }
    const std::vector<UnpackFailure> failures = unpack_update_package(package, *workDir, console);
    reportUnpackOutcome(dialogs, failures, "成功", "资源库已成功更新！");
  } catch (const std::exception& failure) {
    dialogs.error("错误", std::string("更新资源库时出错: ") + platform::describeFailure(failure));
  }
}

}  // namespace veltora::launcher
