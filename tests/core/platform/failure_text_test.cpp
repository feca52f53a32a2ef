/*
 * Pins the exact wording of systemCause and describeFailure, the two functions other tests in this
 * folder use to build or compare error messages. Failures are either constructed directly or
 * thrown by the JSON library, and stderr is captured where the diverted words matter.
 */
#include "core/platform/failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/platform/error.h"

namespace veltora::platform {
namespace failure_text_test {

using ::testing::HasSubstr;

// A system error number and every kind of caught failure become a Chinese sentence from their
// code; the library's or the system's own words go to the console, never into the text.
TEST(FailureText, SystemNumbersAndCaughtFailuresBecomeSentences) {
  // EACCES and EPERM share one sentence; a number without a sentence of its own, such as 9999,
  // keeps the number in the text.
  const std::pair<int, const char*> numbers[] = {
      {ENOSPC, "磁盘空间不足"},      {EACCES, "没有权限"},       {EPERM, "没有权限"},
      {EROFS, "文件系统是只读的"},    {ENOENT, "文件或文件夹不存在"}, {ENOTDIR, "路径中有一段不是文件夹"},
      {EDQUOT, "超出了磁盘配额"},     {9999, "系统错误（错误码 9999）"},
  };
  for (const auto& [number, sentence] : numbers) EXPECT_EQ(systemCause(number), sentence) << number;

  // The capture must start before describeFailure runs and end after it, since gtest allows only
  // one stderr capture at a time.
  const auto described = [](const auto& failure) {
    ::testing::internal::CaptureStderr();
    const std::string text = describeFailure(failure);
    return std::pair{text, ::testing::internal::GetCapturedStderr()};
  };
  // Passes the failure on as a plain std::exception reference, so its kind must be recognised at
  // run time; "taken" matches no expected sentence, so a call that throws nothing fails the test.
  const auto caught = [](const auto& make) -> std::string {
    try {
      make();
    } catch (const std::exception& failure) {
      return describeFailure(failure);
    }
    return "taken";
  };
  EXPECT_EQ(described(Error("读取文件失败：文件不存在")).first, "读取文件失败：文件不存在");
  // The path carried by the exception follows the cause.
  const auto [folder, folderWords] = described(std::filesystem::filesystem_error(
      "cannot create directories", std::filesystem::path("/资源库/a"), std::make_error_code(std::errc::not_a_directory)));
  EXPECT_EQ(folder, "路径中有一段不是文件夹：/资源库/a");
  EXPECT_THAT(folderWords, HasSubstr("cannot create directories"));
  EXPECT_EQ(described(std::system_error(std::make_error_code(std::errc::no_space_on_device))).first, "磁盘空间不足");
  EXPECT_EQ(caught([] { (void)nlohmann::json::object().at("content"); }), "数据中缺少需要的项（JSON 错误码 403）");
  EXPECT_EQ(caught([] { (void)nlohmann::json(1).get<std::string>(); }), "数据中某一项的类型不对（JSON 错误码 302）");
  EXPECT_EQ(described(std::bad_alloc()).first, "内存不足");
  // Unlike the runtime_error below, a domain_error keeps its own words.
  EXPECT_EQ(described(std::domain_error("更新进度条失败：总进度为零")).first, "更新进度条失败：总进度为零");
  const auto [other, otherWords] = described(std::runtime_error("vector::_M_range_check"));
  EXPECT_EQ(other, "程序内部出错（详情已写到控制台）");
  EXPECT_THAT(otherWords, HasSubstr("vector::_M_range_check"));
}

}  // namespace failure_text_test
}  // namespace veltora::platform
