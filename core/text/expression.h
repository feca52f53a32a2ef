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
    Binary,   // text = "+", "-", "*", "/", "//", "%" or "**"; two operands
    Compare,  // operands.size() == ops.size() + 1
    And,      // two operands ("&" or "and")
    Or,       // two operands ("|" or "or")
  };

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

// Deepest nesting of parentheses and unary operators accepted.
inline constexpr int kExpressionMaxDepth = 200;

// Reads the whole text as one expression. Throws veltora::Error naming the place (character
// position, counted from 1) and the cause for anything outside the language.
ExprNode parseExpression(std::string_view text, ExprLanguage language);

// True when the tree holds at least one column reference.
bool referencesColumn(const ExprNode& node);

}  // namespace veltora::text
