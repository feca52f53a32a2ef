/*
 * Turns expression text into an ExprNode tree in two passes: Tokenizer cuts the whole text into
 * tokens, then ExpressionParser reads them by recursive descent with one token of lookahead and no
 * backtracking. Each precedence level is one method that reads its operands through the next
 * tighter level, and primary() returns to orExpr() inside parentheses. Both languages share this
 * grammar; arithmeticOnly() and name() refuse what the two-column form lacks. Any error is thrown
 * at once, so a caller gets a complete tree or none.
 */
#include "core/text/expression.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/platform/error.h"
#include "core/text/excerpt.h"
#include "core/text/unicode.h"

namespace veltora::text {
namespace {

// An End token has empty text, and its position is one past the last character.
struct Token {
  enum class Kind { Number, Text, Name, Op, End };
  Kind kind = Kind::End;
  std::string text;    // operator, name, number spelling or decoded text
  std::size_t at = 0;  // character position, from 1
};

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  std::vector<Token> run() {
    std::vector<Token> tokens;
    while (true) {
      skipBlanks();
      Token token;
      // Taken before scanning, because pos_ then moves past the token while errors must name its
      // start.
      token.at = position();
      if (pos_ >= text_.size()) {
        tokens.push_back(token);
        return tokens;
      }
      const char c = text_[pos_];
      // A dot opens a number only when a digit follows, so ".5" is a number while the dot in
      // "df.x" becomes an operator.
      if (isAsciiDigit(c) || (c == '.' && pos_ + 1 < text_.size() && isAsciiDigit(text_[pos_ + 1]))) {
        token.kind = Token::Kind::Number;
        token.text = number();
      } else if (c == '\'' || c == '"') {
        token.kind = Token::Kind::Text;
        token.text = quoted(token.at);
      } else if (isNameStart(c)) {
        token.kind = Token::Kind::Name;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (isNameStart(text_[pos_]) || isAsciiDigit(text_[pos_]))) ++pos_;
        token.text = std::string(text_.substr(start, pos_ - start));
      } else {
        token.kind = Token::Kind::Op;
        token.text = op(token.at);
      }
      tokens.push_back(std::move(token));
    }
  }

 private:
  // Character position of pos_, counted from 1; advances a cached count so that long texts stay
  // linear.
  std::size_t position() {
    // Only the bytes since the last call are counted, which relies on pos_ never moving backwards.
    countedChars_ += codePointLength(text_.substr(countedBytes_, pos_ - countedBytes_));
    countedBytes_ = pos_;
    return countedChars_ + 1;
  }

  void skipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  std::string number() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      // Looks ahead without moving pos_, so an "e" with no digits after it is not taken as an
      // exponent. In "2e+" the number stops at "2", and the check below then refuses the "e".
      std::size_t look = pos_ + 1;
      if (look < text_.size() && (text_[look] == '+' || text_[look] == '-')) ++look;
      if (look < text_.size() && isAsciiDigit(text_[look])) {
        pos_ = look;
        while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) ++pos_;
      }
    }
    // A letter or underscore directly after a number is an error instead of a new token: "12abc"
    // fails at character 3.
    if (pos_ < text_.size() && (isNameStart(text_[pos_]) || isAsciiDigit(text_[pos_])))
      throw Error("第 " + std::to_string(position()) + " 个字符：数字的写法不对");
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string quoted(std::size_t at) {
    const char quote = text_[pos_++];
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != quote) {
      char c = text_[pos_++];
      if (c == '\n') break;
      // The character after a backslash is consumed here, so an escaped quote does not end the
      // literal.
      if (c == '\\' && pos_ < text_.size()) {
        const char next = text_[pos_++];
        switch (next) {
          case '\\': out += '\\'; break;
          case '\'': out += '\''; break;
          case '"': out += '"'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          default:
            out += '\\';
            out += next;
        }
        continue;
      }
      out += c;
    }
    // The error names the opening quote, not the end of the text where the missing quote is
    // noticed.
    if (pos_ >= text_.size() || text_[pos_] != quote)
      throw Error("第 " + std::to_string(at) + " 个字符：引号没有结束");
    ++pos_;
    return out;
  }

  std::string op(std::size_t at) {
    // Tried before the single characters; otherwise "<=" would split into "<" and "=", and "**"
    // into two "*".
    static const char* const kTwo[] = {"==", "!=", "<=", ">=", "//", "**"};
    for (const char* two : kTwo) {
      if (text_.substr(pos_, 2) == two) {
        pos_ += 2;
        return two;
      }
    }
    const char c = text_[pos_];
    // Holds characters no grammar rule accepts, such as "," and "!", so that they reach the parser
    // and get a message fitting their place.
    static const std::string_view kOne = "|&~<>+-*/%()[].,=!";
    if (kOne.find(c) != std::string_view::npos) {
      ++pos_;
      return std::string(1, c);
    }
    // Takes in the continuation bytes, so the message shows the whole character and stays valid
    // UTF-8.
    std::size_t end = pos_ + 1;
    while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
    throw Error("第 " + std::to_string(at) + " 个字符：不认识的符号 '" +
                std::string(text_.substr(pos_, end - pos_)) + "'");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t countedBytes_ = 0;
  std::size_t countedChars_ = 0;
};

// Needs a token list that ends with End. Methods call take() only after seeing a token of another
// kind, which keeps index_ inside the list.
class ExpressionParser {
 public:
  ExpressionParser(std::vector<Token> tokens, ExprLanguage language) : tokens_(std::move(tokens)), language_(language) {}

  ExprNode run() {
    if (peek().kind == Token::Kind::End) throw Error("表达式为空");
    ExprNode node = orExpr();
    // Leftover tokens are an error: in "1 2" the tree for 1 is finished, but the 2 still stands
    // here.
    if (peek().kind != Token::Kind::End) unexpected();
    return node;
  }

 private:
  const Token& peek() const { return tokens_[index_]; }
  // The kind is compared as well as the text, so a quoted '(' is never mistaken for a parenthesis.
  bool isOp(std::string_view op) const { return peek().kind == Token::Kind::Op && peek().text == op; }
  bool isWord(std::string_view word) const { return peek().kind == Token::Kind::Name && peek().text == word; }
  Token take() { return tokens_[index_++]; }

  [[noreturn]] void fail(std::size_t at, const std::string& cause) const {
    throw Error("第 " + std::to_string(at) + " 个字符：" + cause);
  }
  [[noreturn]] void unexpected() const {
    const Token& token = peek();
    if (token.kind == Token::Kind::End) throw Error("表达式不完整");
    if (token.kind == Token::Kind::Op && token.text == "(") fail(token.at, "不支持函数调用");
    if (token.kind == Token::Kind::Op && token.text == ".") fail(token.at, "不支持属性访问");
    if (token.kind == Token::Kind::Op && token.text == "[") fail(token.at, "只能用 df['列名'] 取列");
    fail(token.at, "这里不能出现 '" + boundedExcerpt(token.text) + "'");
  }
  void arithmeticOnly(const Token& token) const {
    if (language_ == ExprLanguage::TwoColumns)
      fail(token.at, "两列运算只支持 a、b、数字、+ - * / // % ** 和括号，不能用 '" + boundedExcerpt(token.text) + "'");
  }

  struct Depth {
    // Levels 1 to 200 pass and the 201st throws, which bounds the recursion and so the call stack.
    // Every method that recurses without going through a run of operators must hold a Depth while
    // it reads its operand.
    explicit Depth(ExpressionParser& parser, std::size_t at) : parser_(parser) {
      if (++parser_.depth_ > kExpressionMaxDepth) parser_.fail(at, "表达式嵌套太深");
    }
    ~Depth() { --parser_.depth_; }
    ExpressionParser& parser_;
  };

  static ExprNode make(ExprNode::Kind kind, std::string text, std::vector<ExprNode> operands) {
    ExprNode node;
    node.kind = kind;
    node.text = std::move(text);
    node.operands = std::move(operands);
    return node;
  }

  // A run of one precedence level, a op b op c ..., as one node applied from the left, so that a
  // long run costs no depth.
  template <typename Operand, typename IsOp>
  ExprNode chain(ExprNode::Kind kind, Operand operand, IsOp isOperator) {
    // A lone operand is returned unwrapped, so levels without an operator add no node. "1-2+3"
    // gives operands 1, 2, 3 and ops "-", "+".
    ExprNode first = (this->*operand)();
    if (!isOperator()) return first;
    ExprNode node;
    node.kind = kind;
    node.operands.push_back(std::move(first));
    // isOperator runs twice on the first operator, so it may throw but must not consume a token.
    while (isOperator()) {
      node.ops.push_back(take().text);
      node.operands.push_back((this->*operand)());
    }
    return node;
  }

  ExprNode orExpr() {
    return chain(ExprNode::Kind::Or, &ExpressionParser::andExpr, [this] {
      // Symbol and word form one level and may mix in one run; ops keeps the spelling used. As
      // this is the loosest level, df['a']>5 | df['b']<3 needs no parentheses around the
      // comparisons.
      if (!isOp("|") && !isWord("or")) return false;
      arithmeticOnly(peek());
      return true;
    });
  }

  ExprNode andExpr() {
    return chain(ExprNode::Kind::And, &ExpressionParser::notExpr, [this] {
      if (!isOp("&") && !isWord("and")) return false;
      arithmeticOnly(peek());
      return true;
    });
  }

  ExprNode notExpr() {
    if (isWord("not")) {
      arithmeticOnly(peek());
      const Token op = take();
      Depth depth(*this, op.at);
      std::vector<ExprNode> operands;
      // Recurses into itself, so "not not x" nests twice, while "not x == y" negates the whole
      // comparison.
      operands.push_back(notExpr());
      return make(ExprNode::Kind::Not, "not", std::move(operands));
    }
    return comparison();
  }

  bool isComparison() const {
    if (peek().kind != Token::Kind::Op) return false;
    const std::string& t = peek().text;
    return t == "==" || t == "!=" || t == "<" || t == "<=" || t == ">" || t == ">=";
  }

  ExprNode comparison() {
    ExprNode first = sum();
    if (!isComparison()) {
      // Checked here instead of in unexpected() so that a single "=" or "!" gets a hint at the
      // right spelling.
      if (isOp("=")) fail(peek().at, "比较相等要写 ==");
      if (isOp("!")) fail(peek().at, "不相等要写 !=");
      return first;
    }
    ExprNode node;
    node.kind = ExprNode::Kind::Compare;
    node.operands.push_back(std::move(first));
    // A chain stays one node: 3<=x<10 gives operands 3, x, 10 and ops "<=", "<".
    while (isComparison()) {
      arithmeticOnly(peek());
      node.ops.push_back(take().text);
      node.operands.push_back(sum());
    }
    return node;
  }

  ExprNode sum() {
    return chain(ExprNode::Kind::Binary, &ExpressionParser::term, [this] { return isOp("+") || isOp("-"); });
  }

  ExprNode term() {
    return chain(ExprNode::Kind::Binary, &ExpressionParser::unary,
                 [this] { return isOp("*") || isOp("/") || isOp("//") || isOp("%"); });
  }

  ExprNode unary() {
    if (isOp("-") || isOp("+") || isOp("~")) {
      // Only "~" is refused in the two-column form; signs are arithmetic there too.
      if (isOp("~")) arithmeticOnly(peek());
      const Token op = take();
      Depth depth(*this, op.at);
      std::vector<ExprNode> operands;
      operands.push_back(unary());
      return make(ExprNode::Kind::Unary, op.text, std::move(operands));
    }
    return power();
  }

  ExprNode power() {
    // The base is a primary, without a sign, so -2**2 reads as -(2**2).
    ExprNode base = primary();
    if (isOp("**")) {
      const Token op = take();
      Depth depth(*this, op.at);
      ExprNode node;
      node.kind = ExprNode::Kind::Binary;
      node.ops.push_back(op.text);
      node.operands.push_back(std::move(base));
      // Reading the right side through unary() allows 2**-1, and since unary() leads back here,
      // 2**3**2 groups as 2**(3**2).
      node.operands.push_back(unary());
      return node;
    }
    return base;
  }

  ExprNode primary() {
    const Token& token = peek();
    switch (token.kind) {
      case Token::Kind::End:
        throw Error("表达式不完整");
      case Token::Kind::Number:
        return numberLiteral(take());
      case Token::Kind::Text: {
        arithmeticOnly(token);
        ExprNode node;
        node.kind = ExprNode::Kind::Text;
        node.text = take().text;
        return node;
      }
      case Token::Kind::Name:
        return name();
      case Token::Kind::Op:
        break;
    }
    if (token.text == "(") {
      const Token open = take();
      Depth depth(*this, open.at);
      ExprNode inner = orExpr();
      if (!isOp(")")) {
        // At the end of the text the error points at the unclosed parenthesis; any other token is
        // reported where it stands.
        if (peek().kind == Token::Kind::End) fail(open.at, "括号没有闭合");
        unexpected();
      }
      take();
      return inner;
    }
    fail(token.at, "这里不能出现 '" + boundedExcerpt(token.text) + "'");
  }

  ExprNode numberLiteral(const Token& token) {
    ExprNode node;
    node.kind = ExprNode::Kind::Number;
    const bool integral = token.text.find_first_of(".eE") == std::string::npos;
    if (integral) {
      // strtoll sets errno on overflow but does not clear it on success, so an old value would
      // make a good number look too large.
      errno = 0;
      char* end = nullptr;
      const long long value = std::strtoll(token.text.c_str(), &end, 10);
      if (errno == 0) {
        node.integral = true;
        node.integer = value;
        // The double is rounded above 2^53: for 9007199254740993 number holds 9007199254740992,
        // while integer stays exact.
        node.number = static_cast<double>(value);
        return node;
      }
    }
    // Reached by fractions, exponents and integers beyond 64 bits: 9223372036854775808 becomes a
    // double with integral left false.
    node.number = std::strtod(token.text.c_str(), nullptr);
    return node;
  }

  ExprNode name() {
    const Token token = take();
    // Tested before the name itself, so "sum(a)" is told that calls are unsupported, not that the
    // name is unknown.
    if (isOp("(")) fail(peek().at, "不支持函数调用");
    if (isOp(".")) fail(peek().at, "不支持属性访问");
    if (token.text == "True" || token.text == "False") {
      arithmeticOnly(token);
      ExprNode node;
      node.kind = ExprNode::Kind::Truth;
      node.truth = token.text == "True";
      return node;
    }
    if (language_ == ExprLanguage::TwoColumns) {
      if (token.text != "a" && token.text != "b") fail(token.at, "不认识的名称 '" + boundedExcerpt(token.text) + "'，只能用 a 和 b");
      if (isOp("[")) fail(peek().at, "不支持下标");
      ExprNode node;
      node.kind = ExprNode::Kind::Operand;
      node.text = token.text;
      return node;
    }
    if (token.text != "df") fail(token.at, "不认识的名称 '" + boundedExcerpt(token.text) + "'，只能用 df['列名'] 引用列");
    if (!isOp("[")) fail(token.at, "df 后面要跟 ['列名']");
    take();
    // Only a quoted literal can name a column, so df[a] and df[1] are refused.
    if (peek().kind != Token::Kind::Text) fail(peek().at, "列名要写在引号里：df['列名']");
    ExprNode node;
    node.kind = ExprNode::Kind::Column;
    node.text = take().text;
    if (!isOp("]")) {
      if (peek().kind == Token::Kind::End) fail(token.at, "方括号没有闭合");
      fail(peek().at, "df[...] 里只能写一个列名");
    }
    take();
    // Without these checks df['a'][0] would end in unexpected(), whose message for "[" explains
    // how to take a column, which was already done.
    if (isOp("(")) fail(peek().at, "不支持函数调用");
    if (isOp(".")) fail(peek().at, "不支持属性访问");
    if (isOp("[")) fail(peek().at, "不支持下标");
    return node;
  }

  std::vector<Token> tokens_;
  ExprLanguage language_;
  std::size_t index_ = 0;
  int depth_ = 0;
};

}  // namespace

ExprNode parseExpression(std::string_view text, ExprLanguage language) {
  // Must come first: counting characters and cutting out an unknown symbol both rely on
  // well-formed sequences.
  if (!isValidUtf8(text)) throw Error("表达式不是有效的 UTF-8 文本");
  // The whole text is tokenized before parsing starts, so an unknown symbol at the end is reported
  // ahead of a grammar error near the beginning.
  return ExpressionParser(Tokenizer(text).run(), language).run();
}

bool referencesColumn(const ExprNode& node) {
  // Walked with a stack of its own: the tree may come from anywhere, not only from the parser.
  std::vector<const ExprNode*> pending = {&node};
  while (!pending.empty()) {
    const ExprNode* current = pending.back();
    pending.pop_back();
    // Stops at the first column found; the order of the walk does not affect the answer.
    if (current->kind == ExprNode::Kind::Column) return true;
    for (const ExprNode& operand : current->operands) pending.push_back(&operand);
  }
  return false;
}

}  // namespace veltora::text
