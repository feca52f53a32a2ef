/*
 * Compiles patterns with PCRE2 and runs them over UTF-8 text to search, replace, fill templates
 * and split. compile() turns a pattern into a Code that Regex objects and the process-wide cache
 * share by pointer and that is only read afterwards. The single-match methods call run() once; the
 * ones that walk a whole text go through forEachMatch(), which calls run() from the end of the
 * previous match. What changes during a match lives in one ThreadState per thread, so one compiled
 * pattern can serve several threads. Spans are byte offsets into the subject, and PCRE2 failures
 * leave as exceptions that quote part of the pattern.
 */
#include "core/text/regex.h"

// Must come before pcre2.h: it maps the unsuffixed names (pcre2_match, pcre2_code) to the 8-bit
// library, whose code units are the bytes of UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cassert>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/platform/error.h"
#include "core/text/excerpt.h"
#include "core/platform/failure_text.h"
#include "core/text/unicode.h"

namespace veltora::text {

namespace {

// PCRE2's failure `code` in our words: the faults a user meets in a pattern of their own, the
// limits a match can hit, and for the others the general sentence with the code's number (PCRE2's
// own words for those go to the console; the others are met, and caught, in ordinary work too).
std::string pcre2Message(int code) {
  switch (code) {
    case PCRE2_ERROR_END_BACKSLASH: return "表达式以单独的反斜杠结束";
    case PCRE2_ERROR_UNKNOWN_ESCAPE: return "反斜杠后面的字符不是可用的转义";
    case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER: return "{} 中的数字前大后小";
    case PCRE2_ERROR_QUANTIFIER_TOO_BIG: return "{} 中的数字过大";
    case PCRE2_ERROR_MISSING_SQUARE_BRACKET: return "字符类缺少结尾的 ]";
    case PCRE2_ERROR_CLASS_RANGE_ORDER: return "字符类中的范围前大后小";
    case PCRE2_ERROR_QUANTIFIER_INVALID: return "重复符号前面没有可以重复的内容";
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS: return "缺少右括号";
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS: return "右括号没有对应的左括号";
    case PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE: return "引用了不存在的分组";
    case PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH: return "向后查找的内容长度不固定";
    case PCRE2_ERROR_DUPLICATE_SUBPATTERN_NAME: return "分组名重复";
    case PCRE2_ERROR_PATTERN_TOO_LARGE: return "表达式过大";
    case PCRE2_ERROR_MATCHLIMIT: return "超过匹配步数上限";
    case PCRE2_ERROR_DEPTHLIMIT: return "超过回溯深度上限";
    case PCRE2_ERROR_HEAPLIMIT: return "超过回溯内存上限";
    case PCRE2_ERROR_JIT_STACKLIMIT: return "超过匹配栈上限";
    case PCRE2_ERROR_NOMEMORY: return "内存不足";
    default:
      // These codes are negative and count downwards, so ERR1 is the largest of them and ERR21 the
      // smallest; that is why the comparison seems reversed.
      if (code <= PCRE2_ERROR_UTF8_ERR1 && code >= PCRE2_ERROR_UTF8_ERR21) return "含有不是 UTF-8 的字节";
      PCRE2_UCHAR buffer[256];
      const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
      // The length leaves out the closing zero and is negative when PCRE2 has no text for the
      // code; then only the number in the returned sentence remains.
      if (length > 0) {
        platform::noteLibraryWords("PCRE2", std::string_view(reinterpret_cast<const char*>(buffer),
                                                             static_cast<std::size_t>(length)));
      }
      return "表达式处理出错（PCRE2 错误码 " + std::to_string(code) + "）";
  }
}

// Number of code points in the first `bytes` bytes of valid UTF-8.
std::size_t codePointsBefore(std::string_view text, std::size_t bytes) {
  std::size_t count = 0;
  for (std::size_t index = 0; index < bytes && index < text.size(); ++index) {
    // Counts the bytes that start a character and skips continuation bytes: E4 B8 AD adds one, not
    // three.
    if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The part of `pattern` an error message quotes: one line, at most kQuotedCodePoints code points,
// the one holding byte `at` (the error's place), with "…" where the pattern goes on. A batch filter's
// pattern runs to tens of kilobytes; quoting it whole would fill the box. Bytes that are not UTF-8
// are never quoted: the quote ends before them.
constexpr std::size_t kQuotedCodePoints = 80;

// Continuation bytes have the form 10xxxxxx; ASCII and lead bytes do not.
bool continuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::string quotedPart(std::string_view pattern, std::size_t at) {
  // An error offset may equal the pattern's size (something missing at the end), and the clamp
  // also keeps the searches below in range.
  at = std::min(at, pattern.size());
  // The search begins at the byte before `at`, so a line feed standing exactly at the error ends
  // the quoted line instead of starting it.
  const std::size_t lineStart = at == 0 ? 0 : pattern.rfind('\n', at - 1) + 1;  // npos + 1 == 0
  std::size_t lineEnd = pattern.find('\n', at);
  if (lineEnd == std::string_view::npos) lineEnd = pattern.size();
  // Start up to half the allowance before the error, then take the allowance from there.
  std::size_t from = at;
  // Counts a character only on reaching its first byte, so `from` ends on a character boundary. In
  // an ASCII line of 200 bytes with the error at 100, `from` becomes 60 and `to` 140; with the
  // error at 10, they are 0 and 80.
  for (std::size_t before = 0; from > lineStart && before < kQuotedCodePoints / 2;) {
    --from;
    if (!continuationByte(pattern[from])) ++before;
  }
  std::size_t to = from;
  // Takes whole characters: one byte, then the continuation bytes that follow it.
  for (std::size_t taken = 0; to < lineEnd && taken < kQuotedCodePoints;) {
    ++to;
    while (to < lineEnd && continuationByte(pattern[to])) ++to;
    ++taken;
  }
  std::string_view part = pattern.substr(from, to - from);
  // Never quote bytes that are no UTF-8: stop before the first bad sequence.
  std::size_t valid = 0;
  while (valid < part.size()) {
    const auto lead = static_cast<unsigned char>(part[valid]);
    // The lead byte gives the length of the sequence: 0xE4 >> 4 is 0xE, so three bytes. A stray
    // continuation byte such as 0x80 fits no row, gets 0 and ends the quote.
    const std::size_t length = lead < 0x80            ? 1
                               : (lead >> 5) == 0x6   ? 2
                               : (lead >> 4) == 0xE   ? 3
                               : (lead >> 3) == 0x1E  ? 4
                                                      : 0;
    if (length == 0 || valid + length > part.size()) break;
    bool whole = true;
    for (std::size_t k = 1; k < length; ++k) whole = whole && continuationByte(part[valid + k]);
    if (!whole) break;
    valid += length;
  }
  const bool cut = valid < part.size();
  part = part.substr(0, valid);
  std::string out;
  // Both marks are judged against the whole pattern, not the line, so a quoted second line has a
  // leading mark even when it is shown from its first character.
  if (from > 0) out += "…";
  out += part;
  if (cut || from + part.size() < pattern.size()) out += "…";
  return out;
}

// The JIT stack's largest size. A recursive pattern that backtracks without end spends time growing
// with the square of the stack it may fill (4 MiB took half a minute on one character); past this
// size the match is run again by the interpreter, which the depth and heap limits bound.
constexpr std::size_t kJitStackMax = 256 * 1024;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

// Per-thread match state: a match context carrying the limits and the JIT stack, and match data
// large enough for the pattern in use. Reused across calls so that matching a column row by row
// allocates nothing.
struct ThreadState {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jitStack = nullptr;
  pcre2_match_data* data = nullptr;
  // Capacity of `data` in offset pairs; it only grows, whatever pattern runs next.
  std::uint32_t pairs = 0;

  ThreadState() {
    context = pcre2_match_context_create(nullptr);
    jitStack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    // Without a stack of our own the context keeps PCRE2's default, and JIT code runs on a small
    // block of the machine stack; so a failed stack allocation is no error here, while a missing
    // context is one in threadState().
    if (context != nullptr && jitStack != nullptr) {
      pcre2_jit_stack_assign(context, nullptr, jitStack);
    }
  }
  ~ThreadState() {
    // PCRE2's free functions accept null, so a state that was only partly created, or never
    // matched, is released the same way.
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jitStack);
    pcre2_match_context_free(context);
  }
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  // Returns match data with room for at least `neededPairs` pairs. A pattern with 3 groups needs 4
  // and gets 16; one with 20 groups then needs 21 and makes the block be replaced. The pointer
  // belongs to the state and holds only until a later call that needs more.
  pcre2_match_data* dataFor(std::uint32_t neededPairs) {
    if (data == nullptr || pairs < neededPairs) {
      pcre2_match_data_free(data);
      pairs = std::max<std::uint32_t>(neededPairs, 16);
      // On failure `data` is now null, no longer the freed block, so the next call tries again and
      // the destructor frees nothing twice.
      data = pcre2_match_data_create(pairs, nullptr);
      if (data == nullptr) throw std::bad_alloc();
    }
    return data;
  }
};

ThreadState& threadState() {
  thread_local ThreadState state;
  // The state stays as it is for the life of the thread: if its context could not be made, each
  // later match on this thread throws here too.
  if (state.context == nullptr) throw std::bad_alloc();
  return state;
}

}  // namespace

// One compiled pattern with what is needed to run and describe it. compile() fills it and hands it
// out as const; the shared pointers keep it alive for as long as a Regex or the cache refers to
// it.
struct Regex::Code {
  std::string pattern;
  std::uint32_t flags = 0;
  // Not built into the compiled code: run() sets them on the thread's context before matching.
  Limits limits;
  std::unique_ptr<pcre2_code, CodeDeleter> compiled;
  // Capturing groups without the whole match, so a match has groups + 1 spans and groups + 1 is
  // the count run() asks for.
  std::size_t groups = 0;
};

namespace {

// Only the two ordinary outcomes; limits and failures leave run() as exceptions.
enum class RunResult { kMatch, kNoMatch };

// Quotes the pattern from its start, since a limit has no place in the pattern to point at.
[[noreturn]] void limitHit(const Regex::Code& code, const std::string& cause) {
  throw RegexLimitError("正则表达式匹配失败：表达式“" + quotedPart(code.pattern, 0) +
                        "”在这段文本上回溯过多，超出匹配限制（" + cause + "），请简化表达式");
}

// One match: pcre2_match, and when the JIT stack runs out the same match by the interpreter. Fills
// `spans` on a match; throws veltora::Error on invalid UTF-8 and RegexLimitError when a limit is
// hit or `budget` (when given) is spent.
RunResult run(const Regex::Code& code, std::string_view subject, std::size_t start,
              std::uint32_t options, std::vector<Match::Span>& spans, const RegexBudget* budget) {
  ThreadState& state = threadState();
  // The context is shared by the patterns this thread runs, so the limits are set before each
  // match; otherwise those of the previous pattern would still apply.
  pcre2_set_match_limit(state.context, code.limits.matchLimit);
  pcre2_set_depth_limit(state.context, code.limits.depthLimit);
  pcre2_set_heap_limit(state.context, code.limits.heapLimitKiB);
  const auto pairs = static_cast<std::uint32_t>(code.groups + 1);
  pcre2_match_data* data = state.dataFor(pairs);
  // The time budget is looked at only between calls to pcre2_match. A match already running is
  // stopped by the step, depth and heap limits, not by the clock.
  const auto spentCheck = [&] {
    if (budget != nullptr && budget->spent()) {
      limitHit(code, "用时超过 " + std::to_string(budget->allowance().count()) + " 毫秒");
    }
  };
  spentCheck();
  // The whole subject goes in together with `start`, rather than the text cut at `start`, so
  // lookbehind, \b and ^ still see what comes before, and the offsets that come back count from
  // the beginning of the subject.
  int result = pcre2_match(code.compiled.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                           subject.size(), start, options, data, state.context);
  // The match begins again from `start` with the same options; nothing of the JIT attempt is kept.
  // The budget is checked again first because that attempt may have used it up.
  if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
    spentCheck();
    result = pcre2_match(code.compiled.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                         subject.size(), start, options | PCRE2_NO_JIT, data, state.context);
  }
  if (result == PCRE2_ERROR_NOMATCH) return RunResult::kNoMatch;
  if (result < 0) {
    if (result == PCRE2_ERROR_MATCHLIMIT || result == PCRE2_ERROR_DEPTHLIMIT ||
        result == PCRE2_ERROR_HEAPLIMIT || result == PCRE2_ERROR_JIT_STACKLIMIT ||
        result == PCRE2_ERROR_NOMEMORY) {
      limitHit(code, pcre2Message(result));
    }
    if (result <= PCRE2_ERROR_UTF8_ERR1 && result >= PCRE2_ERROR_UTF8_ERR21) {
      throw Error("正则表达式匹配失败：文本不是有效的 UTF-8（" + pcre2Message(result) + "）");
    }
    throw Error("正则表达式匹配失败：表达式“" + quotedPart(code.pattern, 0) + "”：" + pcre2Message(result));
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  // Resets each entry first, since the vector is reused and could hold spans of an earlier match.
  // A group that took no part has PCRE2_UNSET as its offset and keeps the default Span: (a)|(b) on
  // "b" leaves group 1 that way.
  spans.assign(pairs, Match::Span{});
  for (std::uint32_t index = 0; index < pairs; ++index) {
    if (ovector[2 * index] != PCRE2_UNSET) {
      spans[index] = {ovector[2 * index], ovector[2 * index + 1]};
    }
  }
  return RunResult::kMatch;
}

// Calls `onMatch(spans)` for every match from left to right with the empty-match rule of `re`:
// after an empty match the next one may not be empty at the same place. Stops early when onMatch
// returns false. The spans are reused between calls.
template <typename OnMatch>
void forEachMatch(const Regex::Code& code, std::string_view subject, const RegexBudget* budget,
                  OnMatch onMatch) {
  thread_local std::vector<Match::Span> spans;  // callbacks never match again themselves
  std::optional<RegexBudget> own;
  // With no budget from the caller, one made here covers the whole walk, so many short matches
  // share a single allowance instead of each starting afresh. run() called directly with a null
  // budget checks no time at all.
  if (budget == nullptr) budget = &own.emplace();
  std::size_t position = 0;
  bool mustAdvance = false;
  std::uint32_t checked = 0;
  // The position may equal the size: an empty match at the very end still counts, and an empty
  // subject gets one try.
  while (position <= subject.size()) {
    // With x* on "abxd" the matches are empty at 0, empty at 1, "x" at 2–3, empty at 3 and empty
    // at 4. The flag forbids only an empty match at the start position, so after each empty one
    // the search moves on by itself, by whole characters; without it the loop would stay in place
    // for good.
    const std::uint32_t options = checked | (mustAdvance ? PCRE2_NOTEMPTY_ATSTART : 0u);
    if (run(code, subject, position, options, spans, budget) == RunResult::kNoMatch) return;
    // The first run has checked the subject as UTF-8. Checking it again for each further match
    // would make a long text with many matches cost time in the square of its length.
    checked = PCRE2_NO_UTF_CHECK;
    const std::size_t begin = spans[0].begin;
    const std::size_t end = spans[0].end;
    if (!onMatch(static_cast<const std::vector<Match::Span>&>(spans))) return;
    mustAdvance = begin == end;
    position = end;
  }
}

// Compiles `pattern` or throws RegexSyntaxError; the result is complete before it is shared. Of
// the flags only kIgnoreCase changes the compilation.
std::shared_ptr<const Regex::Code> compile(std::string_view pattern, std::uint32_t flags,
                                           Regex::Limits limits) {
  auto code = std::make_shared<Regex::Code>();
  code->pattern = std::string(pattern);
  code->flags = flags;
  code->limits = limits;

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) throw std::bad_alloc();
  // Fixes the line feed as the only line end for . and $, whatever default the PCRE2 library was
  // built with.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_BSUX;
  if ((flags & Regex::kIgnoreCase) != 0) options |= PCRE2_CASELESS;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       options, &errorCode, &errorOffset, context);
  // Needed only during compilation; released here so that the throws below do not leak it.
  pcre2_compile_context_free(context);
  if (compiled == nullptr) {
    // Errors in the syntax have positive codes and bad UTF-8 negative ones. Bad bytes are reported
    // by byte position, as characters cannot be counted there.
    if (errorCode >= PCRE2_ERROR_UTF8_ERR21 && errorCode <= PCRE2_ERROR_UTF8_ERR1) {
      throw RegexSyntaxError("正则表达式无效：表达式“" + quotedPart(pattern, errorOffset) + "”第 " +
                                 std::to_string(errorOffset + 1) + " 个字节起不是有效的 UTF-8 文本",
                             errorOffset, false);
    }
    // PCRE2 gives a byte offset and the message counts characters: for "中文(" the offset is 7 and
    // the text says 3.
    throw RegexSyntaxError("正则表达式无效：“" + quotedPart(pattern, errorOffset) + "”第 " +
                               std::to_string(codePointsBefore(pattern, errorOffset)) + " 个字符后出错：" +
                               pcre2Message(errorCode),
                           errorOffset, errorCode == PCRE2_ERROR_PATTERN_TOO_LARGE);
  }
  // The deleter owns the compiled code from here on, so an exception later frees it.
  code->compiled.reset(compiled);
  // JIT is an optimisation only: where it is unavailable the interpreter runs the same pattern.
  (void)pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
  std::uint32_t captures = 0;
  pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &captures);
  code->groups = captures;
  return code;
}

}  // namespace

// No value means the group took no part in the match, which differs from a group that matched
// empty text. The view points into the searched text, which must outlive it.
std::optional<std::string_view> Match::group(std::size_t index) const {
  const Span& part = span(index);
  if (!part.matched()) return std::nullopt;
  return subject_.substr(part.begin, part.end - part.begin);
}

// Index 0 is the whole match, and groups run up to the pattern's group count. The assert is the
// only range check.
const Match::Span& Match::span(std::size_t index) const {
  assert(index < spans_.size());
  return spans_[index];
}

Regex::Regex(std::string_view pattern, std::uint32_t flags, Limits limits)
    : code_(compile(pattern, flags, limits)) {}

// Returns a Regex from the shared cache, compiling on a miss. Entries carry the default limits, so
// the key needs only pattern and flags. `order` holds the entries by last use and `index` finds
// them; both change only under the mutex.
Regex Regex::cached(std::string_view pattern, std::uint32_t flags) {
  // Least recently used patterns are dropped once the cache holds kCapacity of them.
  constexpr std::size_t kCapacity = 512;
  using Entry = std::pair<std::string, std::shared_ptr<const Code>>;
  static std::mutex mutex;
  static std::list<Entry> order;  // most recently used first
  static std::unordered_map<std::string, std::list<Entry>::iterator> index;

  std::string key(pattern);
  // Keeps pattern and flags apart: without it "a1" with flags 0 and "a" with flags 10 would both
  // give "a10".
  key.push_back('\0');
  key += std::to_string(flags);
  {
    std::lock_guard lock(mutex);
    auto found = index.find(key);
    if (found != index.end()) {
      // Moves the node to the front without copying it; the iterator kept in `index` stays valid.
      order.splice(order.begin(), order, found->second);
      return Regex(found->second->second);
    }
  }
  // Runs outside the lock so that a slow pattern does not hold up other threads. Two threads may
  // therefore compile the same one; the second lookup below keeps the entry stored first. A
  // pattern that throws is not stored.
  std::shared_ptr<const Code> code = compile(pattern, flags, Limits{});  // may throw
  std::lock_guard lock(mutex);
  auto found = index.find(key);
  if (found != index.end()) return Regex(found->second->second);  // compiled meanwhile
  order.emplace_front(key, code);
  index.emplace(std::move(key), order.begin());
  if (order.size() > kCapacity) {
    // The index entry goes first because its key is read from the list node about to be removed.
    // Regex objects that hold the dropped code keep it alive.
    index.erase(order.back().first);
    order.pop_back();
  }
  return Regex(std::move(code));
}

const std::string& Regex::pattern() const { return code_->pattern; }
std::uint32_t Regex::flags() const { return code_->flags; }
std::size_t Regex::groupCount() const { return code_->groups; }

std::optional<std::size_t> Regex::groupIndex(std::string_view name) const {
  // PCRE2 wants a zero-terminated name, which a view does not promise.
  const std::string key(name);
  const int number = pcre2_substring_number_from_name(code_->compiled.get(),
                                                      reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  // Negative when no group has the name, and also when several share it, so a result names exactly
  // one group.
  if (number < 0) return std::nullopt;
  return static_cast<std::size_t>(number);
}

std::optional<Match> Regex::search(std::string_view subject, std::size_t from,
                                   const RegexBudget* budget) const {
  // A byte offset, which must lie on a character boundary; the size itself is allowed and can
  // still give an empty match.
  assert(from <= subject.size());
  std::vector<Match::Span> spans;
  if (run(*code_, subject, from, 0, spans, budget) == RunResult::kNoMatch) return std::nullopt;
  return Match(subject, std::move(spans));
}


std::optional<Match> Regex::matchStart(std::string_view subject, const RegexBudget* budget) const {
  std::vector<Match::Span> spans;
  if (run(*code_, subject, 0, PCRE2_ANCHORED, spans, budget) == RunResult::kNoMatch) return std::nullopt;
  return Match(subject, std::move(spans));
}

std::optional<Match> Regex::fullMatch(std::string_view subject, const RegexBudget* budget) const {
  std::vector<Match::Span> spans;
  // The end condition is part of the match, so the matcher tries other ways to reach the end: a|ab
  // matches "ab" in full here, while matchStart() stops at "a".
  if (run(*code_, subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, spans, budget) ==
      RunResult::kNoMatch) {
    return std::nullopt;
  }
  return Match(subject, std::move(spans));
}

std::vector<Match> Regex::findAll(std::string_view subject, const RegexBudget* budget) const {
  std::vector<Match> matches;
  // Each Match needs its own spans, as the vector passed in is overwritten by the next match.
  forEachMatch(*code_, subject, budget, [&](const std::vector<Match::Span>& spans) {
    matches.emplace_back(subject, spans);
    return true;
  });
  return matches;
}

std::string Regex::replaceLiteral(std::string_view subject, std::string_view replacement,
                                  std::size_t count, const RegexBudget* budget) const {
  std::string result;
  std::size_t copied = 0;
  std::size_t done = 0;
  forEachMatch(*code_, subject, budget, [&](const std::vector<Match::Span>& spans) {
    // `copied` is the end of the last match, so this adds the untouched text in between. For \d+
    // on "a1b22c" with "#" and count 1: "a", then "#", `copied` is 2, the walk stops, and the tail
    // "b22c" gives "a#b22c".
    result.append(subject, copied, spans[0].begin - copied);
    result.append(replacement);
    copied = spans[0].end;
    // A count of 0 means no limit; `done` is not even advanced then.
    return count == 0 || ++done < count;
  });
  result.append(subject, copied);
  return result;
}

namespace {

// A replacement template cut into literal text and group references.
struct TemplatePiece {
  std::string literal;
  std::size_t group = Match::npos;  // npos: a literal piece
};

[[noreturn]] void badTemplate(const std::string& replacementTemplate, const std::string& cause) {
  throw Error("正则替换失败：替换文本“" + boundedExcerpt(replacementTemplate) + "”" + cause);
}

bool isOctal(char character) { return character >= '0' && character <= '7'; }

// Writes one or two bytes, enough for code points below 0x800; the callers pass at most 0xFF. 0xE9
// becomes C3 A9.
void appendCodePoint(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Cuts the template into pieces in one pass from left to right. Group references are checked
// against `regex` here, so substitute() may index the spans with them unchecked.
std::vector<TemplatePiece> parseTemplate(const Regex& regex, std::string_view text) {
  const std::string whole(text);
  std::vector<TemplatePiece> pieces;
  // Continues the last literal piece or opens a new one after a group, so neighbouring characters
  // and escapes end up in one piece.
  auto literal = [&]() -> std::string& {
    if (pieces.empty() || pieces.back().group != Match::npos) pieces.emplace_back();
    return pieces.back().literal;
  };
  auto addGroup = [&](std::size_t group) {
    if (group > regex.groupCount()) {
      badTemplate(whole, "引用了不存在的分组 " + std::to_string(group));
    }
    pieces.push_back({std::string(), group});
  };

  std::size_t index = 0;
  while (index < text.size()) {
    const char character = text[index];
    if (character != '\\') {
      literal().push_back(character);
      ++index;
      continue;
    }
    if (index + 1 >= text.size()) badTemplate(whole, "以单个反斜杠结尾");
    const char next = text[index + 1];
    index += 2;
    if (next == 'g') {
      if (index >= text.size() || text[index] != '<') badTemplate(whole, "中 \\g 后缺少 <");
      const std::size_t close = text.find('>', index + 1);
      if (close == std::string_view::npos) badTemplate(whole, "中 \\g<…> 没有结束的 >");
      const std::string name(text.substr(index + 1, close - index - 1));
      index = close + 1;
      if (name.empty()) badTemplate(whole, "中 \\g<> 缺少分组名");
      if (std::all_of(name.begin(), name.end(), isAsciiDigit)) {
        // More than nine digits cannot name a group that exists, and the test keeps std::stoul
        // within its range.
        if (name.size() > 9) badTemplate(whole, "引用了不存在的分组 " + name);
        addGroup(std::stoul(name));
      } else {
        const auto group = regex.groupIndex(name);
        if (!group) badTemplate(whole, "引用了不存在的分组名 " + name);
        addGroup(*group);
      }
    } else if (next == '0') {
      std::uint32_t value = 0;
      // Takes at most two further octal digits: \012 is a line feed, \08 a zero character followed
      // by "8". The whole match is therefore written \g<0>, not \0.
      for (int digits = 0; digits < 2 && index < text.size() && isOctal(text[index]); ++digits) {
        value = value * 8 + static_cast<std::uint32_t>(text[index++] - '0');
      }
      appendCodePoint(literal(), value & 0xFF);
    } else if (isAsciiDigit(next)) {
      // Two digits name a group unless three octal digits stand together: \12 is group 12, \123 is
      // the character 83 ("S"), and \128 is group 12 followed by "8". \400 would be 256 and is
      // rejected.
      if (index < text.size() && isAsciiDigit(text[index])) {
        const char second = text[index++];
        if (isOctal(next) && isOctal(second) && index < text.size() && isOctal(text[index])) {
          const std::uint32_t value = static_cast<std::uint32_t>(next - '0') * 64 +
                                      static_cast<std::uint32_t>(second - '0') * 8 +
                                      static_cast<std::uint32_t>(text[index++] - '0');
          if (value > 0377) badTemplate(whole, "中的八进制转义超出 0-0o377");
          appendCodePoint(literal(), value);
        } else {
          addGroup(static_cast<std::size_t>(next - '0') * 10 +
                   static_cast<std::size_t>(second - '0'));
        }
      } else {
        addGroup(static_cast<std::size_t>(next - '0'));
      }
    } else {
      switch (next) {
        case 'a': literal().push_back('\a'); break;
        case 'b': literal().push_back('\b'); break;
        case 'f': literal().push_back('\f'); break;
        case 'n': literal().push_back('\n'); break;
        case 'r': literal().push_back('\r'); break;
        case 't': literal().push_back('\t'); break;
        case 'v': literal().push_back('\v'); break;
        case '\\': literal().push_back('\\'); break;
        default:
          if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
            badTemplate(whole, std::string("中有无效的转义 \\") + next);
          }
          // Other characters keep their backslash, so \. stays as two characters. Of a multi-byte
          // character only the first byte is added here; the rest follow as ordinary literals.
          literal().push_back('\\');
          literal().push_back(next);
      }
    }
  }
  return pieces;
}

}  // namespace

std::string Regex::substitute(std::string_view subject, std::string_view replacementTemplate,
                              std::size_t count, const RegexBudget* budget) const {
  // Parsed before the first match, so a faulty template throws even when nothing in the subject
  // matches.
  const std::vector<TemplatePiece> pieces = parseTemplate(*this, replacementTemplate);
  std::string result;
  std::size_t copied = 0;
  std::size_t done = 0;
  forEachMatch(*code_, subject, budget, [&](const std::vector<Match::Span>& spans) {
    result.append(subject, copied, spans[0].begin - copied);
    for (const TemplatePiece& piece : pieces) {
      if (piece.group == Match::npos) {
        result += piece.literal;
      } else if (spans[piece.group].matched()) {
        result.append(subject, spans[piece.group].begin,
                      spans[piece.group].end - spans[piece.group].begin);
      }
    }
    copied = spans[0].end;
    return count == 0 || ++done < count;
  });
  result.append(subject, copied);
  return result;
}

// Gives one piece more than there are matches: "," on "a,,b" yields "a", "" and "b", and a subject
// without a match comes back whole. Text captured by groups is not added. The pieces are views
// into `subject` and hold only as long as it does; clearing the vector keeps its memory for the
// next row.
void Regex::split(std::string_view subject, std::vector<std::string_view>& pieces,
                  const RegexBudget* budget) const {
  pieces.clear();
  std::size_t last = 0;
  forEachMatch(*code_, subject, budget, [&](const std::vector<Match::Span>& spans) {
    pieces.push_back(subject.substr(last, spans[0].begin - last));
    last = spans[0].end;
    return true;
  });
  pieces.push_back(subject.substr(last));
}

// Copies the pieces, so the result does not depend on the life of `subject`.
std::vector<std::string> Regex::split(std::string_view subject, const RegexBudget* budget) const {
  std::vector<std::string_view> views;
  split(subject, views, budget);
  return std::vector<std::string>(views.begin(), views.end());
}

bool Regex::contains(std::string_view subject, const RegexBudget* budget) const {
  // Kept per thread only to reuse its memory; the spans themselves are not read.
  thread_local std::vector<Match::Span> spans;
  return run(*code_, subject, 0, 0, spans, budget) == RunResult::kMatch;
}

std::string escape(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 8);
  // Works byte by byte: the bytes of a multi-byte character are all 0x80 or above, so they match
  // no case and pass unchanged. "a.b" becomes "a\.b".
  for (const char character : text) {
    switch (character) {
      case '(': case ')': case '[': case ']': case '{': case '}': case '?': case '*': case '+':
      case '-': case '|': case '^': case '$': case '\\': case '.': case '&': case '~': case '#':
      // White space and # matter only where a pattern turns on extended mode, (?x), which would
      // otherwise skip them.
      case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
        result.push_back('\\');
        break;
      default:
        break;
    }
    result.push_back(character);
  }
  return result;
}

}  // namespace veltora::text
