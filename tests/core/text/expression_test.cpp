#include "core/text/expression.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"

namespace veltora::text {
namespace {

// The tree in prefix form, so precedence shows: (op left right).
std::string show(const ExprNode& node) {
  using K = ExprNode::Kind;
  switch (node.kind) {
    case K::Column: return "df[" + node.text + "]";
    case K::Operand: return node.text;
    case K::Number: return node.integral ? std::to_string(node.integer) : "f" + std::to_string(node.number);
    case K::Text: return "'" + node.text + "'";
    case K::Truth: return node.truth ? "True" : "False";
    case K::Unary: return "(" + node.text + " " + show(node.operands[0]) + ")";
    case K::Not: return "(not " + show(node.operands[0]) + ")";
    case K::Binary: return "(" + node.text + " " + show(node.operands[0]) + " " + show(node.operands[1]) + ")";
    case K::And: return "(& " + show(node.operands[0]) + " " + show(node.operands[1]) + ")";
    case K::Or: return "(| " + show(node.operands[0]) + " " + show(node.operands[1]) + ")";
    case K::Compare: {
      std::string out = "(cmp " + show(node.operands[0]);
      for (size_t i = 0; i < node.ops.size(); ++i) out += " " + node.ops[i] + " " + show(node.operands[i + 1]);
      return out + ")";
    }
  }
  return "?";
}

TEST(ParseExpression, PrecedenceAndGrouping) {
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"df['a']>5 & df['b']<3", "(& (cmp df[a] > 5) (cmp df[b] < 3))"},
      {"df['a']==1 | df['b']==2 & df['c']==3", "(| (cmp df[a] == 1) (& (cmp df[b] == 2) (cmp df[c] == 3)))"},
      {"df['a']==1 or df['b']==2 and not df['c']==3",
       "(| (cmp df[a] == 1) (& (cmp df[b] == 2) (not (cmp df[c] == 3))))"},
      {"3<=df['a']<10", "(cmp 3 <= df[a] < 10)"},
      {"1+2*3", "(+ 1 (* 2 3))"},
      {"1-2-3", "(- (- 1 2) 3)"},
      {"7//2%3", "(% (// 7 2) 3)"},
      {"-2**2", "(- (** 2 2))"},
      {"2**3**2", "(** 2 (** 3 2))"},
      {"2**-1", "(** 2 (- 1))"},
      {"~df['x'] & True", "(& (~ df[x]) True)"},
      {"(df[\"a b\"] + 'x') == \"y\"", "(cmp (+ df[a b] 'x') == 'y')"},
      {"df['中文列']=='头痛'", "(cmp df[中文列] == '头痛')"},
      {"  ( ( 1 ) )  ", "1"},
      {"2.5 + .5 + 1e3", "(+ (+ f2.500000 f0.500000) f1000.000000)"},
      {"'it\\'s'", "'it's'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(show(parseExpression(c.text, ExprLanguage::Table)), c.tree);
  }
}

TEST(ParseExpression, TwoColumnForm) {
  EXPECT_EQ(show(parseExpression("(a-b)/b*100", ExprLanguage::TwoColumns)), "(* (/ (- a b) b) 100)");
  EXPECT_EQ(show(parseExpression("-a**2 // 3", ExprLanguage::TwoColumns)), "(// (- (** a 2)) 3)");
  for (const char* text : {"a>b", "a & b", "'x'+a", "df['a']", "c+a", "True", "~a", "not a", "a[0]"}) {
    EXPECT_THROW(parseExpression(text, ExprLanguage::TwoColumns), Error) << text;
  }
}

TEST(ParseExpression, AnythingOutsideTheLanguageIsRejected) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "表达式为空"},
      {"   ", "表达式为空"},
      {"df['a'] >", "表达式不完整"},
      {"__import__('os')", "第 11 个字符：不支持函数调用"},
      {"os.system", "第 3 个字符：不支持属性访问"},
      {"len(df['a'])", "第 4 个字符：不支持函数调用"},
      {"df.a > 1", "第 3 个字符：不支持属性访问"},
      {"df['a'].str.contains('x')", "第 8 个字符：不支持属性访问"},
      {"df['a'](1)", "第 8 个字符：不支持函数调用"},
      {"df['a'][0]", "第 8 个字符：不支持下标"},
      {"df[a]", "第 4 个字符：列名要写在引号里：df['列名']"},
      {"df", "第 1 个字符：df 后面要跟 ['列名']"},
      {"pdf", "第 1 个字符：不认识的名称 'pdf'，只能用 df['列名'] 引用列"},
      {"x == 1", "第 1 个字符：不认识的名称 'x'，只能用 df['列名'] 引用列"},
      {"df['a'] = 1", "第 9 个字符：比较相等要写 =="},
      {"df['a'] == 'x", "第 12 个字符：引号没有结束"},
      {"(df['a'] == 1", "第 1 个字符：括号没有闭合"},
      {"df['a'] == 1)", "第 13 个字符：这里不能出现 ')'"},
      {"df['a'] ; 1", "第 9 个字符：不认识的符号 ';'"},
      {"df['列'] ＝ 1", "第 9 个字符：不认识的符号 '＝'"},
      {"lambda: 1", "第 7 个字符：不认识的符号 ':'"},
      {"[1, 2]", "第 1 个字符：这里不能出现 '['"},
      {"12abc", "第 3 个字符：数字的写法不对"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseExpression(c.text, ExprLanguage::Table);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(ParseExpression, DeepNestingIsAnErrorNotACrash) {
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_THROW(parseExpression(deep, ExprLanguage::Table), Error);
  const std::string minus = std::string(100000, '-') + "1";
  EXPECT_THROW(parseExpression(minus, ExprLanguage::Table), Error);
  EXPECT_NO_THROW(parseExpression(std::string(50, '(') + "1" + std::string(50, ')'), ExprLanguage::Table));
}

TEST(ParseExpression, ColumnReferenceDetection) {
  EXPECT_TRUE(referencesColumn(parseExpression("df['a']/12", ExprLanguage::Table)));
  EXPECT_FALSE(referencesColumn(parseExpression("'df'", ExprLanguage::Table)));
  EXPECT_FALSE(referencesColumn(parseExpression("12", ExprLanguage::Table)));
}

}  // namespace
}  // namespace veltora::text
