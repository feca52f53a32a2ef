/*
 * Parses expression texts and checks the result in three ways: by the shape of the tree, by the
 * exact error message, and by the tree's size and height. Shape checks go through a recursive
 * printer that turns a tree into a prefix string, so one string comparison covers both precedence
 * and grouping. The checks on very long or deep input instead count operands and measure height
 * with a walk that keeps its own stack. Both languages of the parser are covered: the table form,
 * which reads columns as df['name'], and the form with the bare names a and b.
 */
#include "core/text/expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/platform/error.h"

namespace veltora::text {
namespace expression_test {

// The tree in prefix form, so precedence shows: (op left right); a run is shown as the nesting it
// stands for, applied from the left.
std::string show(const ExprNode& node) {
  using K = ExprNode::Kind;
  // Relies on a run holding one operand more than operators: operands 1, 2, 3 with ops -, - print
  // as (- (- 1 2) 3). A null `fixed` prints each step's own operator, as a Binary run may mix
  // them. And/Or pass one symbol, so "and" and "&" print alike, but their ops must still be
  // filled, because the loop counts them.
  auto run = [&node](const char* fixed) {
    std::string out = show(node.operands[0]);
    for (size_t i = 0; i < node.ops.size(); ++i)
      out = "(" + (fixed ? std::string(fixed) : node.ops[i]) + " " + out + " " + show(node.operands[i + 1]) + ")";
    return out;
  };
  switch (node.kind) {
    case K::Column: return "df[" + node.text + "]";
    case K::Operand: return node.text;
    // The f prefix tells a floating number from an integer of the same value: 1e3 prints as
    // f1000.000000, where 1000 would print as 1000.
    case K::Number: return node.integral ? std::to_string(node.integer) : "f" + std::to_string(node.number);
    case K::Text: return "'" + node.text + "'";
    case K::Truth: return node.truth ? "True" : "False";
    case K::Unary: return "(" + node.text + " " + show(node.operands[0]) + ")";
    case K::Not: return "(not " + show(node.operands[0]) + ")";
    case K::Binary: return run(nullptr);
    case K::And: return run("&");
    case K::Or: return run("|");
    // A chained comparison prints flat, since nesting would give it another meaning: 3<=x<10 tests
    // x against both bounds, while (3<=x)<10 would compare a truth value with 10.
    case K::Compare: {
      std::string out = "(cmp " + show(node.operands[0]);
      for (size_t i = 0; i < node.ops.size(); ++i) out += " " + node.ops[i] + " " + show(node.operands[i + 1]);
      return out + ")";
    }
  }
  return "?";
}

// Comparisons bind tighter than & and |, so df['a']>5 & df['b']<3 needs no parentheses. Powers
// group from the right and bind tighter than a minus before them, yet accept a signed exponent:
// -2**2 is -(2**2), and 2**-1 parses.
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

// This form is arithmetic on a and b alone: comparisons, logic, texts, truth values, subscripts
// and other names must throw, even those the table form accepts.
TEST(ParseExpression, TwoColumnForm) {
  EXPECT_EQ(show(parseExpression("(a-b)/b*100", ExprLanguage::TwoColumns)), "(* (/ (- a b) b) 100)");
  EXPECT_EQ(show(parseExpression("-a**2 // 3", ExprLanguage::TwoColumns)), "(// (- (** a 2)) 3)");
  for (const char* text : {"a>b", "a & b", "'x'+a", "df['a']", "c+a", "True", "~a", "not a", "a[0]"}) {
    EXPECT_THROW(parseExpression(text, ExprLanguage::TwoColumns), Error) << text;
  }
}

// Positions count characters from 1, not bytes: in df['列'] ＝ 1 the wide sign is character 9,
// although 列 takes three bytes in UTF-8. An unclosed bracket or quote is reported where it opens,
// and a call at its opening parenthesis.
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

// The accepted case of 50 parentheses keeps the bound from being met by refusing ordinary nesting.
TEST(ParseExpression, DeepNestingIsAnErrorNotACrash) {
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_THROW(parseExpression(deep, ExprLanguage::Table), Error);
  const std::string minus = std::string(100000, '-') + "1";
  EXPECT_THROW(parseExpression(minus, ExprLanguage::Table), Error);
  EXPECT_NO_THROW(parseExpression(std::string(50, '(') + "1" + std::string(50, ')'), ExprLanguage::Table));
}

// Height of the tree, walked without recursion so that the test itself holds on any tree.
int height(const ExprNode& root) {
  int deepest = 0;
  std::vector<std::pair<const ExprNode*, int>> pending = {{&root, 1}};
  while (!pending.empty()) {
    // The pair is copied, not bound by reference, because pop_back destroys the element and the
    // loop still needs both values.
    const auto [node, level] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, level);
    for (const ExprNode& operand : node->operands) pending.emplace_back(&operand, level + 1);
  }
  return deepest;
}

// The joint goes only between pieces: "1" three times with "+" gives 1+1+1, and a count of 0 gives
// an empty text.
std::string repeated(const std::string& piece, int count, const std::string& joint) {
  std::string out;
  for (int index = 0; index < count; ++index) out += (index ? joint : "") + piece;
  return out;
}

TEST(ParseExpression, LongRunsOfOperatorsAreFlat) {
  // A rule text listing thousands of alternatives (about 90 KB) is one node, however long.
  const struct {
    std::string text;
    ExprNode::Kind kind;
    // Operators of one precedence share a node even when they differ: 50000 ones joined by + and
    // followed by -2 make 50001 operands, and //2%3 after a run of * adds two more.
    size_t operands;
  } cases[] = {
      {repeated("(df['产品名称']=='头孢类抗生素注射液')", 2000, " | "), ExprNode::Kind::Or, 2000},
      {repeated("df['a']>1", 20000, " and "), ExprNode::Kind::And, 20000},
      {repeated("1", 50000, "+") + "-2", ExprNode::Kind::Binary, 50001},
      {repeated("df['a']", 50000, "*") + "//2%3", ExprNode::Kind::Binary, 50002},
      {repeated("1", 50000, "<"), ExprNode::Kind::Compare, 50000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const ExprNode node = parseExpression(c.text, ExprLanguage::Table);
    EXPECT_EQ(node.kind, c.kind);
    EXPECT_EQ(node.operands.size(), c.operands);
    EXPECT_LE(height(node), 4);
  }
}

// Powers are refused here although other long runs are flat: they group from the right, so each
// further ** is one level deeper.
TEST(ParseExpression, NestingIsBoundedInEveryConstruct) {
  // Every way of nesting, far past the bound: refused with the parser's error, never a crash.
  const struct {
    std::string text;
    const char* what;
  } refused[] = {
      {repeated("(", 100000, "") + "1" + repeated(")", 100000, ""), "parentheses"},
      {repeated("-", 100000, "") + "1", "unary minus"},
      {repeated("~", 100000, "") + "True", "inversion"},
      {repeated("not ", 100000, "") + "True", "not"},
      {repeated("2", 100000, "**"), "powers"},
      {repeated("1+(", 100000, "") + "1" + repeated(")", 100000, ""), "parentheses inside runs"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    try {
      parseExpression(c.text, ExprLanguage::Table);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      // Looks for the phrase anywhere in the message, so the check does not depend on a position
      // or other words around it.
      EXPECT_NE(std::string(error.what()).find("表达式嵌套太深"), std::string::npos) << error.what();
    }
  }

  // The deepest text accepted, each level using every precedence: the tree stays within the height
  // that recursive walkers allow.
  std::string deepest = "1";
  // Each pass wraps the text in six nodes, namely or, and, comparison, sum, product and power, so
  // the height is 1 + 6 * kExpressionMaxDepth, just above the lower bound checked below. One more
  // pass must be refused, which pins the limit from both sides.
  for (int level = 0; level < kExpressionMaxDepth; ++level)
    deepest = "1|1&1<1+1*(" + deepest + ")**1";
  const ExprNode node = parseExpression(deepest, ExprLanguage::Table);
  EXPECT_GT(height(node), 6 * kExpressionMaxDepth);
  EXPECT_LE(height(node), kExpressionMaxTreeHeight);
  EXPECT_THROW(parseExpression("1|1&1<1+1*(" + deepest + ")**1", ExprLanguage::Table), Error);
}

// The quoted 'df' shows that the answer comes from column nodes in the tree, not from finding the
// letters df in the text.
TEST(ParseExpression, ColumnReferenceDetection) {
  EXPECT_TRUE(referencesColumn(parseExpression("df['a']/12", ExprLanguage::Table)));
  EXPECT_FALSE(referencesColumn(parseExpression("'df'", ExprLanguage::Table)));
  EXPECT_FALSE(referencesColumn(parseExpression("12", ExprLanguage::Table)));
}

}  // namespace expression_test
}  // namespace veltora::text
