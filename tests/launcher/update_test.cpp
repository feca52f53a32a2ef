#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "core/app/settings_cfg.h"
#include "core/platform/clock.h"
#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/http.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "launcher/setting_xml.h"
#include "launcher/update.h"
#include "launcher_fixture.h"
#include "tests/core/platform/zip_patch.h"
#include "tests/support/http_test_server.h"

namespace veltora::launcher {
namespace update_test {

using veltora::testing::HttpTestServer;
using veltora::testing::TestHttpRequest;
using veltora::testing::TestHttpResponse;

// A package's bytes; names not valid as UTF-8 are stored raw, without the UTF-8 flag.
std::string zipBytes(const fs::path& folder,
                     const std::vector<std::pair<std::string, std::string>>& members) {
  const fs::path archive = folder / "package-source.zip";
  {
    platform::ZipWriter writer(archive);
    for (const auto& [name, content] : members) {
      writer.addBytes(name, content,
                      platform::isValidUtf8(name) ? platform::ZipNameForm::Utf8
                                                  : platform::ZipNameForm::Raw);
    }
    writer.close();
  }
  std::string bytes = platform::readFile(archive);
  fs::remove(archive);
  return bytes;
}

class UpdateTest : public LauncherTest {
 protected:
  UpdateTest() {
    work = home / "veltora";
    fs::create_directories(work);
    writeText(work / "version.txt", "1.0.0");
    writeText(work / "old.txt", "old");
    app::SettingsRecord record = text::PyValue::dict();
    record.setItem(text::PyValue::str("settingdir"), text::PyValue::str(work.string()));
    generate_setting_xml(record, settingXmlPath(program));
    http = platform::makeHttpClient();
    context.programFolder = program;
    context.settings.updateUrl = server.url("/");
    context.http = http.get();
    context.console = &console;
    server.on("GET", "/", [](const TestHttpRequest&) { return TestHttpResponse(200, "ok"); });
  }

  // Serves `version` for the version request and `package` (with `packageStatus`) for the package.
  void serve(std::string version, std::string package, int packageStatus = 200) {
    server.on("POST", "/api/download_file", [=](const TestHttpRequest& request) {
      if (request.body.find("\"filename\": \"veltoraver.txt\"") != std::string::npos) {
        return TestHttpResponse(200, version);
      }
      return TestHttpResponse(packageStatus, package, "application/zip");
    });
  }

  std::vector<fs::path> backups() {
    std::vector<fs::path> found;
    if (fs::exists(work / "backup")) {
      for (const auto& entry : fs::directory_iterator(work / "backup")) found.push_back(entry.path());
    }
    return found;
  }

  HttpTestServer server;
  std::unique_ptr<platform::HttpClient> http;
  UpdateContext context;
  fs::path work;
};

TEST_F(UpdateTest, ANewerVersionIsBackedUpDownloadedAndUnpacked) {
  std::string gbkName = platform::fromUtf8("资源库/规整.xlsx", platform::Encoding::Gbk);
  serve("1.2.0\n", zipBytes(root, {{"version.txt", "1.2.0"}, {"资源库/新.xlsx", "new"}, {gbkName, "gbk"}}));
  update_database(context, "wvk.zip");

  EXPECT_EQ(readText(work / "version.txt"), "1.2.0");
  EXPECT_EQ(readText(work / u8("资源库/新.xlsx")), "new");
  EXPECT_EQ(readText(work / u8("资源库/规整.xlsx")), "gbk");
  EXPECT_EQ(readText(work / "old.txt"), "old");
  ASSERT_EQ(backups().size(), 1u);
  platform::ZipReader backup(backups()[0]);
  std::vector<std::string> names;
  for (const auto& member : backup.members()) names.push_back(member.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.txt", "version.txt"}));

  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "资源库更新成功");
  EXPECT_EQ(script->asked()[0].message, "检测到资源库有更新版本。成功从版本 1.0.0 更新到 1.2.0！");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body,
            "{\"username_iv\": \"dmVsdG9yYS11c2VyLWl2Lg==\", \"username_ct\": "
            "\"dmVsdG9yYS11c2VyLWN0Lg==\", \"password_iv\": \"dmVsdG9yYS1wYXNzLWl2Lg==\", "
            "\"password_ct\": \"dmVsdG9yYS1wYXNzLWN0Lg==\", \"filename\": \"veltoraver.txt\"}");
  EXPECT_NE(requests[2].body.find("\"filename\": \"wvk.zip\""), std::string::npos);
  EXPECT_NE(console.str().find("已创建备份文件: "), std::string::npos);
}

TEST_F(UpdateTest, NoUpdateWhenTheServerIsNotNewer) {
  for (const char* version : {"1.0", "0.9.9"}) {
    serve(version, "");
    update_database(context, "wvk.zip");
  }
  EXPECT_NE(console.str().find("当前资源库版本 1.0.0 已经是最新版本，无需更新。"), std::string::npos);
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(script->asked().empty());
}

TEST_F(UpdateTest, BadVersionAnswersEndTheUpdateWithoutABackup) {
  serve("   \n", "");
  update_database(context, "wvk.zip");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "服务器版本号无效");

  // Not a version: the console line, and the same said in the window, since it comes back at every
  // start.
  serve("not a version", "");
  update_database(context, "wvk.zip");
  EXPECT_NE(console.str().find("处理文件时出现异常: 服务器回答的“not a version”不是版本号\n"), std::string::npos);
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[1].kind, "error");
  EXPECT_EQ(script->asked()[1].message, "资源库更新失败：服务器回答的“not a version”不是版本号");

  server.on("POST", "/api/download_file",
            [](const TestHttpRequest&) { return TestHttpResponse(403, "账号无效"); });
  update_database(context, "wvk.zip");
  EXPECT_EQ(script->asked().back().message, "无法获取服务器版本: 服务器回答状态 403（没有访问权限），回答内容：“账号无效”");
  EXPECT_TRUE(backups().empty());
}

// A version.txt of the work folder that holds no version stops every update: the box names the
// file and what mends it.
TEST_F(UpdateTest, ALocalVersionThatIsNoVersionIsNamedWithItsFile) {
  serve("2.0", "");
  const std::string file = (work / "version.txt").string();
  for (const auto& [content, what] : std::vector<std::pair<std::string, std::string>>{
           {"版本1.2.x\n", " 中的“版本1.2.x”不是版本号"}, {" \n", " 是空的"}}) {
    writeText(work / "version.txt", content);
    update_database(context, "wvk.zip");
    ASSERT_FALSE(script->asked().empty());
    EXPECT_EQ(script->asked().back().message, "资源库更新失败：工作文件夹的版本文件 " + file + what +
                                                  "：应写有资源库的版本号（如 1.2.0）；删除该文件则视为没有安装资源库");
  }
  EXPECT_TRUE(backups().empty());
}

TEST_F(UpdateTest, AnUnreachableServerReportsByTheSampleWorkbook) {
  context.settings.updateUrl = "http://127.0.0.1:1/";
  update_database(context, "wvk.zip");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "未配置资源库，网络不通，请手动离线配置。");
  EXPECT_EQ(console.str(), "");

  writeText(work / u8("0（范例）比例失衡关键字库.xls"), "xls");
  update_database(context, "wvk.zip");
  EXPECT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(console.str(), "网络不通，无法自动更新资源库\n");

  // With setting.xml cut off the library is not blamed: the workbench says what is wrong with the
  // file when it starts, and the update gives up with its console line.
  const std::string setting = platform::readFile(program / "setting.xml");
  writeText(program / "setting.xml", "<settings><work_dir>");
  EXPECT_THROW(update_database(context, "wvk.zip"), Error);
  EXPECT_EQ(script->asked().size(), 1u);
  writeText(program / "setting.xml", setting);

  // An answer other than 200 counts as unreachable, after the checking line.
  console.str("");
  context.settings.updateUrl = server.url("/");
  server.on("GET", "/", [](const TestHttpRequest&) { return TestHttpResponse(404, "no"); });
  update_database(context, "wvk.zip");
  EXPECT_EQ(console.str(), "资源库更新检查中...\n网络不通，无法自动更新资源库\n");
}

TEST_F(UpdateTest, MembersThatLeaveTheFolderAreRefusedAndTheUpdateIsIncomplete) {
  serve("2.0", zipBytes(root, {{"version.txt", "2.0"}, {"../escape.txt", "bad"}, {"a.txt", "a"}}));
  update_database(context, "wvk.zip");
  EXPECT_FALSE(fs::exists(home / "escape.txt"));
  EXPECT_EQ(readText(work / "a.txt"), "a");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "warning");
  EXPECT_EQ(script->asked()[0].title, "警告");
  EXPECT_EQ(script->asked()[0].message.rfind("资源库更新未完成：1 个文件解压失败。\n解压文件 ../escape.txt 时出错: ", 0), 0u)
      << script->asked()[0].message;
  EXPECT_NE(console.str().find("解压文件 ../escape.txt 时出错: "), std::string::npos);
}

// However many members are refused, one box names the first few and counts the rest; the console
// lists every one.
TEST_F(UpdateTest, ManyRefusedMembersGiveOneBoxThatCountsThem) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int index = 0; index < 1'000; ++index) members.push_back({"../x" + std::to_string(index), "x"});
  members.push_back({"a.txt", "a"});
  serve("2.0", zipBytes(root, members));
  update_database(context, "wvk.zip");
  EXPECT_EQ(readText(work / "a.txt"), "a");
  ASSERT_EQ(script->asked().size(), 1u);
  const std::string& box = script->asked()[0].message;
  EXPECT_EQ(box.rfind("资源库更新未完成：1,000 个文件解压失败。\n解压文件 ../x0 时出错: ", 0), 0u) << box;
  EXPECT_NE(box.find("\n解压文件 ../x4 时出错: "), std::string::npos) << box;
  EXPECT_EQ(box.find("../x5 "), std::string::npos) << box;
  EXPECT_THAT(box, ::testing::EndsWith("\n另有 995 个文件解压失败，控制台上列有全部文件。"));
  std::size_t lines = 0;
  for (std::size_t at = console.str().find("解压文件 ../x"); at != std::string::npos;
       at = console.str().find("解压文件 ../x", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1'000u);
}

TEST_F(UpdateTest, ADamagedMemberKeepsTheOldFileAndTheInstalledVersion) {
  writeText(work / u8("资源库/库.xlsx"), "old library");
  // version.txt first in the package: it is still written last, and only over a complete library.
  std::string package = zipBytes(root, {{"version.txt", "2.0"},
                                        {"a.txt", "a"},
                                        {"资源库/库.xlsx", std::string(1 << 20, 'L')},
                                        {"b.txt", "b"}});
  std::string damaged = package;
  veltora::testing::ZipPatch(damaged).declareSize(2, 1024);

  serve("2.0", damaged);
  update_database(context, "wvk.zip");
  EXPECT_EQ(readText(work / u8("资源库/库.xlsx")), "old library");
  EXPECT_EQ(readText(work / "version.txt"), "1.0.0");
  EXPECT_EQ(readText(work / "a.txt"), "a");
  EXPECT_EQ(readText(work / "b.txt"), "b");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "警告");
  EXPECT_EQ(script->asked()[0].message.rfind("资源库更新未完成：1 个文件解压失败。\n解压文件 资源库/库.xlsx 时出错: ", 0), 0u)
      << script->asked()[0].message;
  EXPECT_NE(console.str().find("version.txt 未更新"), std::string::npos);
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(work))
    if (entry.path().filename().string().starts_with(".")) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left[0];

  // The same package undamaged, offline: everything lands and the version is raised last.
  writeText(root / "pkg.zip", package);
  script->answer((root / "pkg.zip").string());
  console.str("");
  update_database_local(context);
  EXPECT_EQ(readText(work / u8("资源库/库.xlsx")), std::string(1 << 20, 'L'));
  EXPECT_EQ(readText(work / "version.txt"), "2.0");
  EXPECT_EQ(script->asked().back().message, "资源库已成功更新！");
  const std::string lines = console.str();
  EXPECT_LT(lines.find("已解压文件: b.txt"), lines.find("已解压文件: version.txt"));
}

TEST_F(UpdateTest, ARefusedOrBrokenDownloadKeepsTheBackupAndTheWorkFolder) {
  serve("2.0", "boom", 500);
  update_database(context, "wvk.zip");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "文件下载失败: 服务器回答状态 500（服务器内部错误），回答内容：“boom”");
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(readText(work / "version.txt"), "1.0.0");

  // A package that is no ZIP archive: said in the window, with the backup it left behind.
  const fs::path first = backups()[0];
  serve("2.0", "this is not a zip");
  update_database(context, "wvk.zip");
  EXPECT_NE(console.str().find("处理文件时出现异常: 服务器发来的更新包不是有效的ZIP压缩包\n"), std::string::npos);
  ASSERT_EQ(script->asked().size(), 2u);
  ASSERT_EQ(backups().size(), 2u);
  const std::string newest = (backups()[0] == first ? backups()[1] : backups()[0]).string();
  EXPECT_EQ(script->asked()[1].kind, "error");
  EXPECT_EQ(script->asked()[1].message, "资源库更新失败：服务器发来的更新包不是有效的ZIP压缩包\n更新前的备份：" + newest);
  EXPECT_EQ(readText(work / "version.txt"), "1.0.0");
}

// What a refusal shows is its status and the start of its body in quotes, bounded, on a character
// boundary, in Chinese as sent: a page of megabytes gives a box of a few lines, and the kept start
// of a long Chinese page that ends inside a character still shows its text. A server's error page
// is named as one, its markup going to the console only; a version refusal beyond the version's cap
// says the cap with the status.
TEST_F(UpdateTest, ARefusalShowsItsStatusAndTheStartOfItsBody) {
  std::string chinese;
  while (chinese.size() < 1'100'000) chinese += "服务器暂时无法提供下载";  // 33 bytes; 64 KiB ends inside one
  serve("2.0", chinese, 503);
  update_database(context, "wvk.zip");
  ASSERT_EQ(script->asked().size(), 1u);
  std::string start;
  while (start.size() < 300 * 3) start += "服务器暂时无法提供下载";
  EXPECT_EQ(script->asked()[0].message, "文件下载失败: 服务器回答状态 503（服务暂时不可用），回答内容：“" +
                                            start.substr(0, 900) + "…（共 " + text::groupedDigits(chinese.size()) +
                                            " 字节）”");

  const std::string page =
      "<!doctype html>\n<html lang=en>\n<title>404 Not Found</title>\n<h1>Not Found</h1>\n"
      "<p>The requested URL was not found on the server.</p>\n";
  server.on("POST", "/api/download_file",
            [&](const TestHttpRequest&) { return TestHttpResponse(404, page, "text/html; charset=utf-8"); });
  console.str("");
  update_database(context, "wvk.zip");
  ASSERT_EQ(script->asked().size(), 2u);
  EXPECT_EQ(script->asked()[1].message,
            "无法获取服务器版本: 服务器回答状态 404（找不到所请求的地址），回答是一个网页（开头已写到控制台）");
  EXPECT_NE(console.str().find("服务器回答的网页：<!doctype html>"), std::string::npos) << console.str();

  server.on("POST", "/api/download_file",
            [](const TestHttpRequest&) { return TestHttpResponse(500, std::string(1'200'000, 'E')); });
  update_database(context, "wvk.zip");
  ASSERT_EQ(script->asked().size(), 3u);
  EXPECT_EQ(script->asked()[2].message, "资源库更新失败：服务器回答状态 500（服务器内部错误），回答超过 65,536 字节的上限（POST " +
                                            server.url("/api/download_file") + "）");

  // A body sent whole that ends inside a character is UTF-8 shown without it, and with its length;
  // GB18030 text, whose bytes are no UTF-8 at all, is shown decoded.
  const std::pair<std::string, std::string> bodies[] = {
      {"暂停服务\xE4\xB8", "暂停服务…（共 14 字节）"},
      {platform::fromUtf8("暂停服务", platform::Encoding::Gb18030), "暂停服务"},
  };
  for (const auto& [body, shown] : bodies) {
    serve("2.0", body, 503);
    update_database(context, "wvk.zip");
    EXPECT_EQ(script->asked().back().message, "文件下载失败: 服务器回答状态 503（服务暂时不可用），回答内容：“" + shown + "”");
  }
}

// Every request takes in what it reads and no more: a front page that never ends still counts as an
// answer by its status, a version answer that never ends is stopped at its cap, and each says so.
TEST_F(UpdateTest, AnswersBeyondTheirCapsEndThere) {
  const auto endless = [](const TestHttpRequest&) {
    TestHttpResponse response(200, "", "application/octet-stream");
    response.trickle = [](const std::function<bool(std::string_view)>& write) {
      const std::string zeros(64 * 1024, '0');
      while (write(zeros)) {
      }
      return false;
    };
    return response;
  };
  server.on("GET", "/", endless);
  server.on("POST", "/api/download_file", endless);
  update_database(context, "wvk.zip");
  EXPECT_NE(console.str().find("资源库更新检查中..."), std::string::npos);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message,
            "资源库更新失败：回答超过 65,536 字节的上限（POST " + server.url("/api/download_file") + "）");
  EXPECT_TRUE(backups().empty());
}

// A request that receives nothing for the stall limit ends with its box, the version request's and
// the package's alike, long before their time-outs; the backup made for the package is named.
TEST_F(UpdateTest, AStalledTransferEndsWithItsBox) {
  // Long enough for the version request that is answered, on a busy machine.
  context.stallLimit = std::chrono::seconds(1);
  for (const bool packageStalls : {false, true}) {
    SCOPED_TRACE(packageStalls ? "package" : "version");
    server.on("POST", "/api/download_file", [&, packageStalls](const TestHttpRequest& request) {
      const bool version = request.body.find("veltoraver.txt") != std::string::npos;
      if (version && !packageStalls) server.pause(std::chrono::seconds(30));
      if (!version) server.pause(std::chrono::seconds(30));
      return TestHttpResponse(200, "2.0");
    });
    const auto started = std::chrono::steady_clock::now();
    update_database(context, "wvk.zip");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_FALSE(script->asked().empty());
    const std::string& box = script->asked().back().message;
    EXPECT_EQ(box.rfind("资源库更新失败：网络请求 POST " + server.url("/api/download_file") +
                            " 失败：传输停滞：1 秒内没有收到服务器的任何数据", 0), 0u) << box;
    EXPECT_EQ(box.find("更新前的备份：") != std::string::npos, packageStalls) << box;
  }
  EXPECT_EQ(readText(work / "version.txt"), "1.0.0");
}

// An update ended from outside (the window's buttons) ends its wait for the server at once and
// says so on the console only; a backup made for the package stays and is named there.
TEST_F(UpdateTest, AnUpdateEndedWhileItWaitsEndsAtOnceWithoutABox) {
  for (const bool packageWaits : {false, true}) {
    SCOPED_TRACE(packageWaits ? "package" : "version");
    platform::HttpCancel cancel;
    context.cancel = &cancel;
    server.on("POST", "/api/download_file", [&, packageWaits](const TestHttpRequest& request) {
      const bool version = request.body.find("veltoraver.txt") != std::string::npos;
      if (!version || !packageWaits) {
        cancel.cancel();
        server.pause(std::chrono::seconds(30));
      }
      return TestHttpResponse(200, "2.0");
    });
    const auto started = std::chrono::steady_clock::now();
    update_database(context, "wvk.zip");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(script->asked().empty());
    EXPECT_EQ(backups().size(), packageWaits ? 1u : 0u);
    EXPECT_EQ(readText(work / "version.txt"), "1.0.0");
    const std::string expected = packageWaits ? "已跳过资源库更新。更新前的备份：" + backups()[0].string() + "\n"
                                              : "已跳过资源库更新。\n";
    EXPECT_THAT(console.str(), ::testing::EndsWith(expected));
  }
  // Once the package is being unpacked, the update runs to its end.
  platform::HttpCancel late;
  context.cancel = &late;
  context.unpacking = [&late] { late.cancel(); };
  serve("2.0", zipBytes(root, {{"version.txt", "2.0"}}));
  update_database(context, "wvk.zip");
  EXPECT_EQ(readText(work / "version.txt"), "2.0");
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "资源库更新成功");
  context.cancel = nullptr;
  context.unpacking = nullptr;
}

// Names from the package are shown bounded: members named with 60,000 bytes (as long as a ZIP name
// may nearly be) give one box of a few lines that names each member once, its start, and says why;
// the console line of each member is bounded too.
TEST_F(UpdateTest, MembersWithHugeNamesGiveABoxOfBoundedSize) {
  std::string huge;
  while (huge.size() < 60'000) huge += "很长的名字";
  huge.resize(60'000 - 60'000 % 3);
  std::string nested;
  while (nested.size() < 60'000) nested += std::string(200, 'd') + "/";
  serve("2.0", zipBytes(root, {{huge, "x"}, {nested + "f.txt", "y"}, {"a.txt", "a"}}));
  update_database(context, "wvk.zip");
  EXPECT_EQ(readText(work / "a.txt"), "a");
  ASSERT_EQ(script->asked().size(), 1u);
  const std::string& message = script->asked()[0].message;
  EXPECT_LT(message.size(), 1'000u) << message.substr(0, 200);
  std::string start;
  while (start.size() < 40 * 3) start += "很长的名字";
  const std::string cause = " 时出错: 成员名不安全：无法确定它的路径（文件名或路径过长）";
  EXPECT_EQ(message, "资源库更新未完成：2 个文件解压失败。\n解压文件 " + start.substr(0, 120) + "…（共 60,000 字节）" +
                         cause + "\n解压文件 " + std::string(40, 'd') + "…（共 60,104 字节）" + cause);
  for (std::size_t begin = 0, end; begin < console.str().size(); begin = end + 1) {
    end = console.str().find('\n', begin);
    if (end == std::string::npos) end = console.str().size();
    EXPECT_LT(end - begin, 3'000u) << console.str().substr(begin, 200);
  }
}

// A folder member where the work folder has a file of that name is refused in Chinese, as a file
// member over a folder is; the other members are unpacked.
TEST_F(UpdateTest, AFolderMemberOverAFileIsRefusedInChinese) {
  writeText(work / u8("资源库"), "a file where the package has a folder");
  serve("2.0", zipBytes(root, {{"资源库/", ""}, {"资源库/库.xlsx", "x"}, {"b.txt", "b"}}));
  update_database(context, "wvk.zip");
  EXPECT_EQ(readText(work / "b.txt"), "b");
  ASSERT_EQ(script->asked().size(), 1u);
  const std::string& box = script->asked()[0].message;
  EXPECT_EQ(box.rfind("资源库更新未完成：2 个文件解压失败。\n解压文件 资源库/ 时出错: 已有同名的文件\n解压文件 资源库/库.xlsx 时出错: ", 0), 0u)
      << box;
  EXPECT_EQ(box.find("filesystem"), std::string::npos) << box;
  EXPECT_EQ(box.find("directory"), std::string::npos) << box;
}

TEST_F(UpdateTest, OfflineUpdateFromAChosenPackage) {
  // Cancelled: nothing happens.
  update_database_local(context);
  EXPECT_TRUE(backups().empty());
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].file.title, "选择资源库更新包");

  // A text file named .zip: a backup, then the error box.
  writeText(root / "fake.zip", "plain text");
  script->answer((root / "fake.zip").string());
  update_database_local(context);
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(script->asked().back().message, "选择的文件不是有效的ZIP压缩包");

  // A real package.
  const fs::path package = root / "pkg.zip";
  {
    platform::ZipWriter writer(package);
    writer.addBytes("version.txt", "3.0");
    writer.close();
  }
  script->answer(package.string());
  update_database_local(context);
  EXPECT_EQ(readText(work / "version.txt"), "3.0");
  EXPECT_EQ(script->asked().back().title, "成功");
  EXPECT_EQ(script->asked().back().message, "资源库已成功更新！");
  EXPECT_NE(console.str().find("已解压文件: version.txt 到 "), std::string::npos);
}

TEST_F(UpdateTest, BackupsSkipEveryFolderNamedBackup) {
  writeText(work / u8("资源库/backup/old.xlsx"), "x");
  writeText(work / "backup" / "x.zip", "x");
  writeText(work / u8("资源库/表.xlsx"), "t");
  auto archive = create_backup(work, console);
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->parent_path(), work / "backup");
  platform::ZipReader reader(*archive);
  std::vector<std::string> names;
  for (const auto& member : reader.members()) names.push_back(member.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.txt", "version.txt", "资源库/表.xlsx"}));
}

// Backups taken within one second keep each other: each takes two digits no earlier backup of
// that second holds, and when all 90 are taken no backup is made and the console says why.
TEST_F(UpdateTest, BackupsOfOneSecondNeverReplaceEachOther) {
  platform::FixedClock clock{std::chrono::system_clock::from_time_t(1767225600)};
  platform::setClock(&clock);
  const std::shared_ptr<void> systemClockAgain(nullptr, [](void*) { platform::setClock(nullptr); });
  std::set<fs::path> made;
  for (int n = 0; n < 90; ++n) {
    writeText(work / "old.txt", "old " + std::to_string(n));
    const std::optional<fs::path> archive = create_backup(work, console);
    ASSERT_TRUE(archive.has_value()) << n;
    EXPECT_TRUE(made.insert(*archive).second) << archive->string();
  }
  EXPECT_EQ(backups().size(), 90u);
  std::set<std::string> kept;
  for (const fs::path& archive : made) {
    EXPECT_THAT(archive.filename().string(), ::testing::MatchesRegex("[0-9]{8}_[0-9]{6}_[1-9][0-9]\\.zip"));
    platform::ZipReader reader(archive);
    for (std::size_t m = 0; m < reader.members().size(); ++m)
      if (reader.members()[m].name == "old.txt") kept.insert(reader.read(m));
  }
  EXPECT_EQ(kept.size(), 90u);  // every backup still holds the work folder as it was then
  console.str("");
  EXPECT_FALSE(create_backup(work, console).has_value());
  EXPECT_THAT(console.str(), ::testing::HasSubstr(" 这一秒的 90 个备份名都已有文件"));
  EXPECT_EQ(backups().size(), 90u);
}

TEST_F(UpdateTest, WorkFolderAndLocalVersionLookups) {
  EXPECT_EQ(get_work_dir(program, console), work);
  writeText(work / "version.txt", "  1.3.0\n");
  EXPECT_EQ(get_local_version(program, console), "1.3.0");
  fs::remove(work / "version.txt");
  EXPECT_EQ(get_local_version(program, console), "0.0.0");

  // A setting.xml that cannot be read names no folder: neither the program folder nor any other
  // gets the update or its backup, and the file is left as it is.
  for (const std::string bad : {"<settings><other/></settings>", "<settings><work_dir>",
                                "<settings><work_dir>/tmp/\xFF</work_dir></settings>"}) {
    writeText(program / "setting.xml", bad);
    EXPECT_THROW(get_work_dir(program, console), Error) << bad;
    EXPECT_THROW(get_local_version(program, console), Error) << bad;
    EXPECT_EQ(platform::readFile(program / "setting.xml"), bad);
  }
  EXPECT_NE(console.str().find("读取setting.xml失败: "), std::string::npos);
  fs::remove(program / "setting.xml");
  EXPECT_EQ(get_work_dir(program, console), program);
}

}  // namespace update_test
}  // namespace veltora::launcher
