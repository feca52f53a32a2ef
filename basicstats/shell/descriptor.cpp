#include "basicstats/shell/descriptor.h"

namespace veltora::basicstats {

Descriptor LumoInf() {
  return {
      {"软件名称", "Veltora药械妆不良反应报表统计分析工具_"},
      {"版本号", "1.0.5"},
      {"功能介绍", "快速启动一些小工具。"},
      {"PID", "WH73MZJ2"},
      {"分组", "药物警戒"},
      // The table, array, statistics, charting and database facilities, named as in the workbench.
      {"依赖", "veltora-table,veltora-table,veltora-stats,veltora-chart,sqlite3"},
  };
}

void A0000_Main(std::ostream& console) { console << std::endl; }

std::vector<std::string> feedbackLines() {
  return {
      "",
      "  问题反馈与建议",
      "  使用中遇到问题时，请记下所用的菜单或按钮、导入的文件类型和出现的提示文字。",
      "  控制台窗口中的报错内容对查找原因很有帮助，请一并复制保存。",
      "  请勿提供含有患者信息的原始数据，必要时先用“脱敏保存（配置表）”处理。",
      "  将以上信息交给本单位负责本工具的同事或系统管理员，由其汇总后反馈。",
  };
}

}  // namespace veltora::basicstats
