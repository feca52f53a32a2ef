// The small expression language users type over a table: conditions such as
//   (df['a']>5) | ((3<=df['a']) & (df['a']<10)) | (df['f']=='r')
// and the two-column arithmetic "a+b", "(a-b)/b*100".
//
// This file only reads the text into a syntax tree; nothing is ever evaluated here, and nothing but
// the language below is accepted: no names other than the column references (df['name'] or
// df["name"]) or, in the two-column form, the operands a and b; no calls, no attributes, no
// indexing other than df[...]. Evaluation over table columns lives with the table helpers.
//
// Operators, loosest first: | or; & and; not; comparisons == != < <= > >= (chains such as
// 3<=x<10); + -; * / // %; unary - + ~; ** (right-grouping, tighter than a unary minus on its
// left). Literals: numbers (digits, optional fraction and exponent), texts in single or double
// quotes (backslash escapes \\ \' \" \n \r \t), True and False. The two-column form accepts
// numbers, a, b, the arithmetic operators and parentheses only.
//
// Thread-safety: pure functions over values. Errors: veltora::Error whose message is the cause
// (for example "第 7 个字符：不支持函数调用"), to be prefixed by the caller's action text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltora::text {

struct ExprNode {
  enum class Kind : std::uint8_t {
    Column,   // text = column name
    Operand,  // text = "a" or "b" (two-column form)
    Number,   // integral ? integer : number
    Text,     // text = the literal's text
    Truth,    // truth
    Unary,    // text = "-", "+" or "~"; one operand
    Not,      // one operand
    Binary,   // ops: "+", "-", "*", "/", "//", "%" or "**"
    Compare,  // ops: "==", "!=", "<", "<=", ">", ">="
    And,      // ops: "&" or "and"
    Or,       // ops: "|" or "or"
  };
  // Binary, Compare, And and Or hold a whole run of one precedence level, operands.size() ==
  // ops.size() + 1: 1-2+3 is one Binary node read ((1 - 2) + 3), and a chain of comparisons holds
  // when each neighbouring pair does. "**" groups to the right, so its node always has two operands.

  Kind kind = Kind::Number;
  std::string text;
  double number = 0;
  std::int64_t integer = 0;
  bool integral = false;
  bool truth = false;
  std::vector<std::string> ops;
  std::vector<ExprNode> operands;
};

enum class ExprLanguage {
  Table,       // column references df['name'], all operators and literals
  TwoColumns,  // the operands a and b, numbers and the arithmetic operators
};

// Deepest nesting of parentheses, unary operators, not and ** accepted. Runs of binary operators
// do not nest (see above), so any number of them fits.
inline constexpr int kExpressionMaxDepth = 200;
// The deepest tree parseExpression builds: each nesting level above adds at most a run of |, of &,
// a comparison, a run of + -, a run of * / // %, a ** and the node of the level itself. Code that
// walks a tree recursively refuses anything deeper.
inline constexpr int kExpressionMaxTreeHeight = 7 * (kExpressionMaxDepth + 1) + 1;

// Reads the whole text as one expression. Throws veltora::Error naming the place (character
// position, counted from 1) and the cause for anything outside the language, including nesting
// deeper than kExpressionMaxDepth ("表达式嵌套太深").
ExprNode parseExpression(std::string_view text, ExprLanguage language);

// True when the tree holds at least one column reference.
bool referencesColumn(const ExprNode& node);

}  // namespace veltora::text
