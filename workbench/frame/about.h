// What the workbench says about itself: the program descriptor record, the About text and the ten
// help topics. Built into the program; stateless.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veltora::workbench {

// A descriptor record: text entries in a fixed order.
class ProgramRecord {
 public:
  explicit ProgramRecord(std::vector<std::pair<std::string, std::string>> entries) : entries_(std::move(entries)) {}
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  // The value under `key`; throws std::out_of_range when there is none.
  const std::string& at(const std::string& key) const;
  void set(const std::string& key, std::string value);

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A new record on every call: "软件名称", "版本号", "功能介绍", "PID", "分组", "依赖", "资源库版本".
ProgramRecord LumoInf();

// The About box's message: the name, then one line "key：value" for each further entry, no final
// line break.
std::string aboutMessage(const ProgramRecord& record);

// The help topics (title, text), in display order.
const std::vector<std::pair<std::string, std::string>>& helpTopics();

}  // namespace veltora::workbench
