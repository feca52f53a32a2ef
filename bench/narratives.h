// Synthetic adverse-event narratives for the text benchmarks: seeded, so every run and the
// comparison scripts see the same texts. Six shapes of report text mixing Chinese words, names,
// dates, doses, laboratory values, Latin abbreviations, full-width punctuation and white space.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace veltora::bench {

// Builds one report text per call of next() by drawing a sentence shape and filling its slots from
// short word lists and bounded numbers. Every draw comes from the one generator in random_,
// directly or through pick() and number(), so a text depends on the seed and on all draws made
// before it. The number of draws differs between texts, so the n-th text is reached by generating
// those ahead of it. Changing a list's length, a range or the number of draws therefore shifts the
// texts that follow.
class Narratives {
 public:
  explicit Narratives(std::uint64_t seed) : random_(seed) {}

  std::string next() {
    std::string text;
    // The remainder runs from 0 to 5, so the default branch is the sixth shape, as likely as the
    // others, and not an error path.
    switch (random_() % 6) {
      case 0:
        text = "患者" + name() + "，" + sex() + "，" + number(18, 90) + "岁，因" + pick(diseases()) +
               "于" + date() + pick(routes()) + pick(drugs()) + dose() + " " + pick(frequencies()) +
               "，用药后" + number(1, 30) + pick({"分钟", "小时", "天"}) + "出现" + reactions() + "，" +
               pick(actions()) + "后" + pick(outcomes()) + "。";
        break;
      case 1:
        text = date() + " " + time() + "，" + pick(hospitals()) + pick({"护士", "医师", "药师"}) +
               name() + "报告：患者使用" + pick(drugs()) + "过程中出现" + reactions() + "，" +
               lab() + "，" + lab() + "。" + pick(actions()) + "，" + pick(outcomes()) + "。";
        break;
      case 2:
        // Both diseases and both drugs are drawn independently, so the same one can appear twice
        // in a text.
        text = "既往" + pick(diseases()) + "病史" + number(2, 20) + "年，长期口服" + pick(drugs()) +
               dose() + "。本次因" + pick(diseases()) + "入院，给予" + pick(drugs()) + dose() +
               pick(routes()) + "，第" + number(2, 14) + "天复查" + lab() + "，较前升高" +
               decimal(1, 80) + "%，考虑" + pick(reactions1()) + "与药物相关（可能）。";
        break;
      case 3:
        text = pick(drugs()) + "致" + pick(reactions1()) + "1例：" + sex() + "，" + number(3, 85) +
               "岁，体重" + number(12, 95) + "kg。" + pick(routes()) + dose() + "后" + number(5, 50) +
               "min出现" + reactions() + "，" + lab() + "；" + pick(actions()) + "，" +
               pick(outcomes()) + "。";
        break;
      case 4:
        text = "【不良反应过程描述】" + date() + "患者行" + pick({"CT", "MRI", "B超", "胃镜", "PET-CT"}) +
               "检查，静脉推注造影剂" + pick({"碘海醇", "碘克沙醇", "钆喷酸葡胺"}) + dose() + "，约" +
               number(1, 20) + "分钟后诉" + reactions() + "，" + lab() + "，" +
               "立即给予" + pick({"地塞米松", "肾上腺素", "苯海拉明", "葡萄糖酸钙"}) + dose() + "，" +
               pick(outcomes()) + "。";
        break;
      default:
        // This shape separates its fields with double spaces, a tab and a slash, so a segmenter
        // meets runs of white space between Chinese words here.
        text = name() + "（" + pick({"男", "女"}) + "）  " + pick(diseases()) + "  " + pick(drugs()) +
               " " + dose() + "\t" + reactions() + " / " + pick(outcomes()) + "  " +
               pick({"SJS", "DRESS", "iPhone12", "COVID-19", "HbA1c 7.5%", "eGFR 45"}) + "。";
        break;
    }
    return text;
  }

 private:
  using Words = std::vector<std::string>;

  // The list must not be empty, because the remainder by a size of zero is undefined. With two
  // entries a draw of 7 picks index 1. The word is returned as a copy, so a braced list passed as
  // a temporary is fine.
  std::string pick(const Words& words) { return words[random_() % words.size()]; }
  // Both ends are included: number(18, 90) adds a remainder by 73, which is 0 to 72, to 18. high
  // must not be below low, since high = low - 1 would already make the divisor zero.
  std::string number(int low, int high) {
    return std::to_string(low + static_cast<int>(random_() % static_cast<std::uint64_t>(high - low + 1)));
  }
  // The bounds apply to the whole part only, so decimal(1, 3) runs from 1.0 to 3.9, not to 3.0.
  std::string decimal(int low, int high) { return number(low, high) + "." + number(0, 9); }
  std::string sex() { return pick({"男", "女"}); }
  std::string name() {
    static const Words surnames = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴",
                                   "徐", "孙", "马", "朱", "胡", "郭", "何", "林", "罗", "梁"};
    static const Words given = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋",
                                "勇", "艳", "杰", "娟", "涛", "明", "超", "秀", "霞", "平",
                                "刚", "桂", "英", "华", "玉", "兰", "文", "辉", "建", "国"};
    std::string result = pick(surnames) + pick(given);
    // Half of the names get a second given character, drawn from the same list, so it may repeat
    // the first.
    if (random_() % 2 == 0) result += pick(given);
    return result;
  }
  std::string date() {
    // About a third of the dates take the hyphenated form. Its month and day start at 10, which
    // keeps them at two digits without any padding. In both forms the day stops at 28, so each
    // date exists in every month, February included.
    if (random_() % 3 == 0) {
      return number(2019, 2024) + "-" + number(10, 12) + "-" + number(10, 28);
    }
    return number(2019, 2024) + "年" + number(1, 12) + "月" + number(1, 28) + "日";
  }
  // Hours and minutes start at 10 for the same reason: number() does not pad, and 9:5 would not
  // look like a clock time.
  std::string time() { return number(10, 23) + ":" + number(10, 59); }
  std::string dose() {
    switch (random_() % 5) {
      case 0: return number(1, 500) + "mg";
      case 1: return decimal(0, 4) + "g";
      case 2: return number(1, 250) + "ml";
      case 3: return number(4, 40) + "IU";
      default: return decimal(0, 10) + "mg/kg";
    }
  }
  // Some values follow their name after a space and others directly, as in "ALT 40U/L" and
  // "AST40U/L", so Latin letters and digits appear both apart and joined.
  std::string lab() {
    switch (random_() % 7) {
      case 0: return "ALT " + number(40, 900) + "U/L";
      case 1: return "AST" + number(40, 700) + "U/L";
      case 2: return "WBC " + decimal(1, 3) + "×10^9/L";
      case 3: return "血红蛋白" + number(60, 110) + "g/L";
      case 4: return "体温" + decimal(37, 40) + "℃";
      case 5: return "血压" + number(70, 95) + "/" + number(40, 60) + "mmHg";
      default: return "SpO2 " + number(82, 94) + "%";
    }
  }
  // Gives one to three reactions, as the remainder by 3 adds none, one or two more. Repeats are
  // possible, and the joining "伴" puts two terms together without punctuation.
  std::string reactions() {
    std::string result = pick(reactions1());
    const int more = static_cast<int>(random_() % 3);
    for (int i = 0; i < more; ++i) result += pick({"、", "，", "伴"}) + pick(reactions1());
    return result;
  }
  // This list and the ones below are function-local statics: each is built on its first call,
  // shared by all instances and alive until the program ends, so the returned reference stays
  // valid.
  static const Words& reactions1() {
    static const Words all = {"皮疹", "瘙痒", "恶心", "呕吐", "头晕", "头痛", "胸闷", "心悸",
                              "呼吸困难", "过敏性休克", "肝功能异常", "白细胞减少", "血小板减少",
                              "腹泻", "发热", "寒战", "面部潮红", "血压下降", "口唇发绀",
                              "注射部位红肿", "全身荨麻疹", "喉头水肿", "急性肾损伤", "视物模糊",
                              "四肢麻木", "意识模糊", "大汗淋漓", "Stevens-Johnson综合征"};
    return all;
  }
  static const Words& diseases() {
    static const Words all = {"高血压", "2型糖尿病", "社区获得性肺炎", "类风湿关节炎",
                              "急性支气管炎", "冠心病", "慢性阻塞性肺疾病", "乳腺癌",
                              "慢性乙型肝炎", "缺铁性贫血", "急性阑尾炎", "非小细胞肺癌",
                              "泌尿系感染", "带状疱疹", "偏头痛", "房颤"};
    return all;
  }
  static const Words& drugs() {
    static const Words all = {"注射用头孢曲松钠", "阿莫西林克拉维酸钾片", "左氧氟沙星注射液",
                              "硝苯地平控释片", "二甲双胍缓释片", "阿托伐他汀钙片", "注射用紫杉醇",
                              "奥美拉唑肠溶胶囊", "布洛芬混悬液", "甲氨蝶呤片", "利伐沙班片",
                              "注射用万古霉素", "顺铂注射液", "卡瑞利珠单抗", "PD-1抑制剂",
                              "胰岛素注射液", "复方丹参滴丸", "血塞通注射液", "阿司匹林肠溶片"};
    return all;
  }
  static const Words& routes() {
    static const Words all = {"口服", "静脉滴注", "皮下注射", "肌内注射", "静脉推注"};
    return all;
  }
  static const Words& frequencies() {
    static const Words all = {"qd", "bid", "tid", "q8h", "每日1次", "每日2次", "每晚一次"};
    return all;
  }
  static const Words& actions() {
    // One entry contains "、" itself, so this mark does not only separate reactions in the finished
    // text.
    static const Words all = {"立即停药", "减量使用", "给予抗过敏治疗", "给予吸氧、心电监护",
                              "予以补液及保肝治疗", "暂停化疗", "继续用药观察"};
    return all;
  }
  static const Words& outcomes() {
    static const Words all = {"症状缓解", "好转", "痊愈", "未好转", "留有后遗症", "转院治疗",
                              "次日症状消失", "不详"};
    return all;
  }
  static const Words& hospitals() {
    static const Words all = {"市第一人民医院", "县中医院", "省肿瘤医院", "妇幼保健院",
                              "社区卫生服务中心", "医科大学附属第二医院"};
    return all;
  }

  // Each draw advances this state. A copied object continues from the same point and yields the
  // same texts as its source.
  std::mt19937_64 random_;
};

}  // namespace veltora::bench
