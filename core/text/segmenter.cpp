/*
 * Cuts UTF-8 text into words with a dictionary and, for what the dictionary leaves in single
 * characters, a four-state model. Text is decoded to characters and split into blocks; each block
 * takes its best-scoring dictionary route, and stretches of leftover single characters go on to
 * the model. Tokens are views into the caller's text, in order and without gaps, so joined
 * together they give the text back. The immutable Model comes either from the source tables or
 * from a binary file that save writes and load checks; both ways end by building the root table,
 * which lookups need. User words sit beside the shared Model and are cut out of the text before it
 * sees the rest.
 */
#include "core/text/segmenter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <functional>
#include <utility>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/text/pyliteral.h"
#include "core/text/unicode.h"

namespace veltora::text {

namespace fs = std::filesystem;

namespace {

// The model's four states, in the order of their letters (B, E, M, S): where two choices score
// the same, the one with the later letter wins, as the tables' own decoder breaks ties.
enum State : int { kBegin = 0, kEnd = 1, kMiddle = 2, kSingle = 3 };
// The state numbers index the score arrays and also kStateLetters, whose letters are the keys
// looked up in the source tables, so the enum and the letters must keep the same order.
constexpr int kStates = 4;
constexpr char kStateLetters[kStates] = {'B', 'E', 'M', 'S'};
// The two states that may precede each state.
constexpr int kPrevious[kStates][2] = {
    {kEnd, kSingle},     // before B
    {kBegin, kMiddle},   // before E
    {kMiddle, kBegin},   // before M
    {kSingle, kEnd},     // before S
};
// The log-probability of an event the tables do not list.
constexpr double kMinLogProbability = -3.14e100;

// The characters the model knows: the unified CJK ideographs U+4E00–U+9FD5.
constexpr std::uint32_t kHanFirst = 0x4E00;
constexpr std::uint32_t kHanLast = 0x9FD5;
// Both ends belong to the range: 0x9FD5 - 0x4E00 + 1 = 20,950 characters, hence 83,800 emission
// values with four states each.
constexpr std::uint32_t kEmitCount = kHanLast - kHanFirst + 1;

// The weight of a trie node that is only the prefix of words, not a word itself.
constexpr double kNotAWord = std::numeric_limits<double>::infinity();
// Equal to 0 - 1 in 32 bits, which child() relies on when it turns an empty root table entry into
// "no node".
constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

// Exactly eight characters with no terminating zero, so sizeof gives the length to copy and
// compare. load refuses a file that starts with anything else.
constexpr char kMagic[8] = {'V', 'L', 'T', 'S', 'E', 'G', '0', '2'};
// Written as a native integer: a machine of the other byte order reads it back as 0x04030201, and
// load rejects the file instead of misreading its numbers.
constexpr std::uint32_t kByteOrderMark = 0x01020304u;

bool isHan(std::uint32_t c) { return c >= kHanFirst && c <= kHanLast; }
bool isAsciiAlnum(std::uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isAsciiDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }
// Characters of the runs that the dictionary cuts.
bool isBlockChar(std::uint32_t c) {
  // Anything not listed here, Chinese punctuation and ideographs outside the model's range
  // included, ends a block and becomes a token of its own in run().
  return isHan(c) || isAsciiAlnum(c) || c == '+' || c == '#' || c == '&' || c == '.' ||
         c == '_' || c == '%' || c == '-';
}

std::string pathText(const fs::path& path) { return path.string(); }

// `action` opens the error message. An empty file sets the fail bit of `buffer` only, so it comes
// back as an empty string and the callers report the missing table or words.
std::string readWholeFile(const fs::path& path, const char* action) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(std::string(action) + "：无法打开文件“" + pathText(path) + "”");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw Error(std::string(action) + "：无法读取文件“" + pathText(path) + "”");
  return std::move(buffer).str();
}

// Scratch buffers of one thread, reused from cell to cell.
struct Scratch {
  // Model::cut refills chars and offsets for each text; the other buffers are only resized, so
  // they may hold old values until the code that uses them has written them.
  std::vector<std::uint32_t> chars;
  std::vector<std::size_t> offsets;  // byte offset of each character, plus the text's end
  // Both route buffers are indexed from the start of the block, not of the text. routeEnd holds
  // the last character of the chosen word, inclusive.
  std::vector<double> routeWeight;
  std::vector<std::uint32_t> routeEnd;
  std::vector<double> scores;
  std::vector<std::uint8_t> back;
  std::vector<std::uint8_t> states;
};

}  // namespace

// Built once, then only read through shared pointers, which lets several Segmenter values use one
// Model.
struct Segmenter::Model {
  // Prefix trie of the dictionary, nodes in breadth-first order (the short prefixes that every
  // cut visits sit together). Node 0 is the root.
  struct Node {
    // Indexes into `edges`. The ascending order of characters is what child() searches by, and
    // validModel checks it on load.
    std::uint32_t firstEdge;  // children: edges [firstEdge, endEdge), sorted by character
    std::uint32_t endEdge;
    double weight;  // log(frequency) - log(total frequency) of the word ending here, or kNotAWord
  };
  struct Edge {
    std::uint32_t character;
    std::uint32_t child;
  };
  // The arrays go to the file as raw memory, and load computes the expected file size from these
  // sizes; a changed field changes the file format.
  static_assert(sizeof(Node) == 16 && sizeof(Edge) == 8, "the data file stores them as they are");
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  // The root's child for each character of the basic plane, plus one (0: none). Built on load.
  std::vector<std::uint32_t> rootChild;
  // Counts the nodes with a frequency above zero, so a word listed twice counts once.
  std::uint64_t words = 0;
  // Weight of a single character that is not a word: log(1) - log(total).
  double missingWeight = 0;

  double start[kStates] = {};
  // Indexed [from][to].
  double transition[kStates][kStates] = {};
  // Emission log-probabilities, kStates per character from kHanFirst.
  std::vector<double> emission;

  // Must run after nodes and edges are complete and before the first child() call. It is not
  // stored in the file, so load builds it again.
  void buildRootTable() {
    rootChild.assign(0x10000, 0);
    for (std::uint32_t edge = nodes[0].firstEdge; edge < nodes[0].endEdge; ++edge) {
      if (edges[edge].character < 0x10000) rootChild[edges[edge].character] = edges[edge].child + 1;
    }
  }

  // Returns kNoNode when `node` has no edge for `c`. The root, with by far the widest choice, is
  // answered from a table; only characters beyond the basic plane search its edges.
  std::uint32_t child(std::uint32_t node, std::uint32_t c) const {
    if (node == 0 && c < 0x10000) return rootChild[c] - 1;  // 0 - 1 wraps to kNoNode
    const Edge* first = edges.data() + nodes[node].firstEdge;
    const Edge* last = edges.data() + nodes[node].endEdge;
    // Long edge lists are narrowed by binary search, after which the loop below looks at one edge
    // at most. Short lists are simply scanned, and the ascending order lets the scan stop at the
    // first larger character.
    if (last - first > 8) {
      first = std::lower_bound(first, last, c,
                               [](const Edge& edge, std::uint32_t key) { return edge.character < key; });
    }
    for (; first != last && first->character <= c; ++first) {
      if (first->character == c) return first->child;
    }
    return kNoNode;
  }

  // A path that exists only as the prefix of longer words, or a word listed with frequency 0, is
  // not a word.
  bool isWord(const std::uint32_t* chars, std::size_t count) const {
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < count; ++i) {
      node = child(node, chars[i]);
      if (node == kNoNode) return false;
    }
    return nodes[node].weight != kNotAWord;
  }

  // `c` must satisfy isHan: for a smaller character the unsigned subtraction wraps and the index
  // falls far outside the table.
  double emit(int state, std::uint32_t c) const {
    return emission[static_cast<std::size_t>(c - kHanFirst) * kStates + state];
  }

  // Appends to `tokens` without clearing it, because cutWithWords calls it several times for one
  // text.
  void cut(std::string_view text, std::vector<std::string_view>& tokens) const;

 private:
  struct Cutter;
};

// One cut of one text: the characters of the text and the tokens being produced.
struct Segmenter::Model::Cutter {
  // Holds references only and lives for a single Model::cut call.
  const Model& model;
  std::string_view text;
  Scratch& scratch;
  std::vector<std::string_view>& tokens;

  const std::vector<std::uint32_t>& chars() const { return scratch.chars; }

  // Characters [from, to) as one token.
  void emit(std::size_t from, std::size_t to) {
    // `to` may equal the number of characters, since offsets has one extra entry for the end of
    // the text.
    tokens.push_back(text.substr(scratch.offsets[from], scratch.offsets[to] - scratch.offsets[from]));
  }

  void run() {
    const std::size_t count = chars().size();
    std::size_t at = 0;
    while (at < count) {
      // A block is as long as possible, so a dictionary word is never missed by stopping between
      // two block characters.
      if (isBlockChar(chars()[at])) {
        std::size_t end = at + 1;
        while (end < count && isBlockChar(chars()[end])) ++end;
        cutBlock(at, end);
        at = end;
      } else if (chars()[at] == '\r' && at + 1 < count && chars()[at + 1] == '\n') {
        // A Windows line break stays one token; a lone carriage return or line feed falls to the
        // branch below.
        emit(at, at + 2);
        at += 2;
      } else {
        emit(at, at + 1);
        ++at;
      }
    }
  }

  // The best route through the dictionary words of chars [begin, end), then its tokens.
  void cutBlock(std::size_t begin, std::size_t end) {
    // Works from right to left: weight[i] is the best score of the text from i to the block's end,
    // so each start needs only scores already known. With words A (-3), AB (-5), BC (-6) and C
    // (-4), the block ABC gets weight[2] = -4 and weight[1] = -6. At 0, A gives -3 - 6 = -9 and AB
    // gives -5 - 4 = -9; the tie goes to AB, so the tokens are AB and C.
    const std::size_t length = end - begin;
    auto& weight = scratch.routeWeight;
    auto& routeEnd = scratch.routeEnd;
    weight.resize(length + 1);
    routeEnd.resize(length + 1);
    // The empty rest scores 0, so a word that reaches the block's end counts its own weight alone.
    weight[length] = 0;
    const std::uint32_t* block = chars().data() + begin;
    for (std::size_t from = length; from-- > 0;) {
      bool found = false;
      double best = 0;
      std::size_t bestEnd = from;
      std::uint32_t node = 0;
      for (std::size_t last = from; last < length; ++last) {
        node = model.child(node, block[last]);
        // No longer word can start here once the trie has no path, so the scan ends early.
        if (node == kNoNode) break;
        const double nodeWeight = model.nodes[node].weight;
        // Only a prefix so far. It must be skipped before the addition, because its infinite
        // weight would beat every real score.
        if (nodeWeight == kNotAWord) continue;
        const double candidate = nodeWeight + weight[last + 1];
        // Equal scores go to the longer word.
        if (!found || candidate >= best) {
          found = true;
          best = candidate;
          bestEnd = last;
        }
      }
      // No word starts here: the character stands alone at the weight of a word of frequency 1,
      // and bestEnd is still `from`.
      if (!found) best = model.missingWeight + weight[from + 1];
      weight[from] = best;
      routeEnd[from] = static_cast<std::uint32_t>(bestEnd);
    }

    // Single characters gather in a pending stretch; a stretch of several that is not itself a
    // word goes to the model.
    std::size_t pending = begin;
    std::size_t at = begin;
    while (at < end) {
      // routeEnd is inclusive and counted from the block's start, hence both corrections.
      const std::size_t next = begin + routeEnd[at - begin] + 1;
      if (next - at > 1) {
        // The waiting single characters lie before this word, so they must be emitted first to
        // keep the tokens in text order.
        flushSingles(pending, at);
        emit(at, next);
        pending = next;
      }
      at = next;
    }
    // Covers single characters at the end of the block; does nothing when a longer word ended it.
    flushSingles(pending, end);
  }

  // Characters [begin, end) are ones the route left alone. If together they spell a dictionary
  // word, the route has already scored that word and preferred the pieces, so the pieces stay;
  // otherwise the stretch may be an unknown word.
  void flushSingles(std::size_t begin, std::size_t end) {
    if (end - begin == 0) return;
    if (end - begin == 1) {
      emit(begin, end);
    } else if (model.isWord(chars().data() + begin, end - begin)) {
      for (std::size_t at = begin; at < end; ++at) emit(at, at + 1);
    } else {
      recognise(begin, end);
    }
  }

  // Unknown-word recognition on chars [begin, end): runs of Chinese characters through the model;
  // elsewhere letters and digits with an optional decimal part and percent sign stay together and
  // the characters between them form one token.
  void recognise(std::size_t begin, std::size_t end) {
    std::size_t at = begin;
    while (at < end) {
      if (isHan(chars()[at])) {
        std::size_t runEnd = at + 1;
        while (runEnd < end && isHan(chars()[runEnd])) ++runEnd;
        // Only isHan characters may reach decode, as emit() has no values for others.
        decode(at, runEnd);
        at = runEnd;
        continue;
      }
      std::size_t gap = at;
      while (at < end && !isHan(chars()[at]) && !isAsciiAlnum(chars()[at])) ++at;
      // Adjacent signs form one token here, whereas run() emits characters outside a block one by
      // one.
      if (at > gap) emit(gap, at);
      if (at < end && isAsciiAlnum(chars()[at])) {
        const std::size_t word = at;
        while (at < end && isAsciiAlnum(chars()[at])) ++at;
        // A point joins only when a digit follows it inside the stretch, and only once: "3.14%" is
        // one token, while "1.2.3" gives "1.2", "." and "3".
        if (at + 1 < end && chars()[at] == '.' && isAsciiDigit(chars()[at + 1])) {
          at += 2;
          while (at < end && isAsciiDigit(chars()[at])) ++at;
        }
        if (at < end && chars()[at] == '%') ++at;
        emit(word, at);
      }
    }
  }

  // The most likely state sequence of chars [begin, end), all Chinese, and the words it marks.
  void decode(std::size_t begin, std::size_t end) {
    // Viterbi search: scores[t * 4 + s] is the best log score of a path that is in state s at
    // character t, and back holds the state before it on that path. The word boundaries are then
    // read off the best path.
    const std::size_t length = end - begin;
    const std::uint32_t* run = chars().data() + begin;
    auto& scores = scratch.scores;
    auto& back = scratch.back;
    scores.resize(length * kStates);
    back.resize(length * kStates);
    for (int state = 0; state < kStates; ++state) {
      // Row 0 of `back` is left unwritten and may hold old values; the walk back below never reads
      // it.
      scores[state] = model.start[state] + model.emit(state, run[0]);
    }
    for (std::size_t t = 1; t < length; ++t) {
      const double* previous = &scores[(t - 1) * kStates];
      double* current = &scores[t * kStates];
      for (int state = 0; state < kStates; ++state) {
        // The same emission is added to both candidates.
        const double emission = model.emit(state, run[t]);
        const int first = kPrevious[state][0];
        const int second = kPrevious[state][1];
        const double firstScore = previous[first] + model.transition[first][state] + emission;
        const double secondScore = previous[second] + model.transition[second][state] + emission;
        int chosen;
        if (firstScore > secondScore) {
          chosen = first;
        } else if (secondScore > firstScore) {
          chosen = second;
        } else {
          // Ties are real here: adding an ordinary log-probability to -3.14e100 leaves the double
          // unchanged, so paths through unlisted events often score exactly the same. max picks
          // the later letter, for instance S over E before B.
          chosen = std::max(first, second);
        }
        current[state] = chosen == first ? firstScore : secondScore;
        back[t * kStates + state] = static_cast<std::uint8_t>(chosen);
      }
    }
    auto& states = scratch.states;
    states.resize(length);
    const double* last = &scores[(length - 1) * kStates];
    // A run can only finish with the end of a word or a single character, so B and M are not
    // considered. A tie goes to S, the later letter.
    int state = last[kEnd] > last[kSingle] ? kEnd : kSingle;
    for (std::size_t t = length; t-- > 0;) {
      states[t] = static_cast<std::uint8_t>(state);
      // back at t names the state at t - 1, so the path is filled from its last character to its
      // first.
      if (t > 0) state = back[t * kStates + state];
    }

    // Starting at 0 also covers a path whose first state is M or E: its word then begins at the
    // start of the run.
    std::size_t wordBegin = 0;
    std::size_t next = 0;
    for (std::size_t t = 0; t < length; ++t) {
      // The states B, M, E, S give two tokens: characters 0 to 2, then character 3.
      switch (states[t]) {
        case kBegin:
          wordBegin = t;
          break;
        case kEnd:
          emit(begin + wordBegin, begin + t + 1);
          next = t + 1;
          break;
        case kSingle:
          emit(begin + t, begin + t + 1);
          next = t + 1;
          break;
        default:
          break;
      }
    }
    if (next < length) emit(begin + next, end);
  }
};

void Segmenter::Model::cut(std::string_view text, std::vector<std::string_view>& tokens) const {
  // One set of buffers per thread avoids allocating for each cell and keeps concurrent cuts apart,
  // as the Model itself is only read.
  thread_local Scratch scratch;
  scratch.chars.clear();
  scratch.offsets.clear();
  for (std::size_t offset = 0; offset < text.size();) {
    // The offset must be stored before decodeUtf8, which moves `offset` on to the next character.
    scratch.offsets.push_back(offset);
    scratch.chars.push_back(decodeUtf8(text, offset));
  }
  scratch.offsets.push_back(text.size());
  Cutter cutter{*this, text, scratch, tokens};
  cutter.run();
}

namespace {

// ---- Reading the package's source tables ----

// The dict literal that a table file assigns to P.
PyValue readAssignedLiteral(const fs::path& path) {
  static constexpr const char* kAction = "读取分词模型失败";
  const std::string content = readWholeFile(path, kAction);
  std::size_t line = 0;
  while (line < content.size()) {
    std::size_t lineEnd = content.find('\n', line);
    if (lineEnd == std::string::npos) lineEnd = content.size();
    std::string_view text(content.data() + line, lineEnd - line);
    // Only a line that starts with P in its first column counts, and the next sign after optional
    // blanks must be "=", so a longer name beginning with P is passed over.
    if (text.starts_with("P")) {
      std::string_view rest = lstrip(text.substr(1));
      if (rest.starts_with("=")) {
        // The position just after "=". For "P = {" at the start of the file, rest is 2 characters
        // shorter than the line, which gives 0 + 2 + 1 = 3.
        const std::size_t literalStart = line + (text.size() - rest.size()) + 1;
        try {
          // The parser gets the rest of the file rather than of the line, so the table may span
          // many lines.
          return parsePyLiteral(std::string_view(content).substr(literalStart));
        } catch (const Error& error) {
          throw Error(std::string(kAction) + "：文件“" + pathText(path) + "”：" + platform::describeFailure(error));
        }
      }
    }
    line = lineEnd + 1;
  }
  throw Error(std::string(kAction) + "：文件“" + pathText(path) + "”中没有 P= 的表");
}

// noreturn lets numberOf and stateEntry call this on a fault without a dummy return value.
[[noreturn]] void badTable(const fs::path& path, const std::string& cause) {
  throw Error("读取分词模型失败：文件“" + pathText(path) + "”：" + cause);
}

double numberOf(const PyValue& value, const fs::path& path) {
  if (value.isFloat()) return value.asFloat();
  // Whole numbers are accepted as well, since a table may write a probability without a decimal
  // point.
  if (value.isInt()) return static_cast<double>(value.asInt());
  badTable(path, "概率不是数字");
}

// The reference points into `table`, so the caller must keep the parsed value in a variable while
// using it.
const PyValue& stateEntry(const PyValue& table, int state, const fs::path& path) {
  if (!table.isDict()) badTable(path, "表不是字典");
  const PyValue* entry = table.find(std::string_view(&kStateLetters[state], 1));
  if (entry == nullptr) badTable(path, std::string("缺少状态 ") + kStateLetters[state]);
  return *entry;
}

// Trie under construction: edges in a hash map, then laid out in compressed rows.
class TrieBuilder {
 public:
  // Node 0 is the root. -1 marks a node at which no word has ended so far.
  TrieBuilder() { frequency_.push_back(-1); }

  // Returns the node of the word's last character, reusing the nodes of shared prefixes. A new
  // node's number is the current size of frequency_. The key packs the parent into the upper 32
  // bits and the character into the lower, which is also the order finish() sorts by.
  std::uint32_t insert(const std::vector<std::uint32_t>& word) {
    std::uint32_t node = 0;
    for (const std::uint32_t c : word) {
      const std::uint64_t key = (static_cast<std::uint64_t>(node) << 32) | c;
      auto [found, added] = edges_.try_emplace(key, static_cast<std::uint32_t>(frequency_.size()));
      if (added) frequency_.push_back(-1);
      node = found->second;
    }
    return node;
  }
  void setFrequency(std::uint32_t node, std::int64_t frequency) { frequency_[node] = frequency; }

  // Lays the trie out in its final form. Two numberings are in play: the order of construction,
  // used by sorted, firstEdge and frequency_, and the breadth-first order, used by the model.
  void finish(Segmenter::Model& model, double logTotal) const {
    const auto nodeCount = static_cast<std::uint32_t>(frequency_.size());
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted(edges_.begin(), edges_.end());
    std::sort(sorted.begin(), sorted.end());  // by parent, then character
    std::vector<std::uint32_t> firstEdge(nodeCount + 1, 0);  // by construction number
    // Counts each node's children one place to the right, so that the running sum below gives the
    // start of its edges. Four nodes with 2, 1, 0 and 0 children give {0, 2, 1, 0, 0}, then {0, 2,
    // 3, 3, 3}: node 1 owns edge 2 alone.
    for (const auto& edge : sorted) ++firstEdge[(edge.first >> 32) + 1];
    for (std::uint32_t node = 0; node < nodeCount; ++node) firstEdge[node + 1] += firstEdge[node];

    // Number the nodes breadth first; the children of each node get consecutive edges.
    std::vector<std::uint32_t> order = {0};
    order.reserve(nodeCount);
    model.nodes.assign(nodeCount, {});
    model.edges.clear();
    model.edges.reserve(sorted.size());
    model.words = 0;
    // `order` is both the queue and the map from new to old numbers; it grows inside the loop,
    // which ends when each reachable node has had its turn.
    for (std::uint32_t number = 0; number < order.size(); ++number) {
      const std::uint32_t built = order[number];
      Segmenter::Model::Node& node = model.nodes[number];
      node.firstEdge = static_cast<std::uint32_t>(model.edges.size());
      for (std::uint32_t edge = firstEdge[built]; edge < firstEdge[built + 1]; ++edge) {
        // The child's new number is the size of `order` before it is appended, so the push to
        // `order` has to come after this one.
        model.edges.push_back({static_cast<std::uint32_t>(sorted[edge].first & 0xFFFFFFFFu),
                               static_cast<std::uint32_t>(order.size())});
        order.push_back(sorted[edge].second);
      }
      node.endEdge = static_cast<std::uint32_t>(model.edges.size());
      // Frequency 0 is treated like a mere prefix, because its logarithm would be minus infinity.
      if (frequency_[built] > 0) {
        node.weight = std::log(static_cast<double>(frequency_[built])) - logTotal;
        ++model.words;
      } else {
        node.weight = kNotAWord;
      }
    }
  }

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> edges_;
  std::vector<std::int64_t> frequency_;
};

// Each line holds a word, a blank and a frequency; whatever follows a second blank is ignored. The
// weights need the total of all frequencies, so the trie is finished only after the last line.
void readDictionary(const fs::path& path, Segmenter::Model& model) {
  static constexpr const char* kAction = "读取分词词典失败";
  const std::string content = readWholeFile(path, kAction);
  TrieBuilder trie;
  std::int64_t total = 0;
  std::vector<std::uint32_t> word;
  std::size_t lineNumber = 0;
  for (std::size_t line = 0; line < content.size();) {
    std::size_t lineEnd = content.find('\n', line);
    if (lineEnd == std::string::npos) lineEnd = content.size();
    ++lineNumber;
    std::string_view text(content.data() + line, lineEnd - line);
    line = lineEnd + 1;
    // Blank, tab, line breaks, vertical tab and form feed are trimmed.
    const auto isAsciiSpace = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    // Blank lines are skipped but still counted, so the line numbers in messages match the file.
    if (text.empty()) continue;
    const auto bad = [&](const char* cause) {
      throw Error(std::string(kAction) + "：文件“" + pathText(path) + "”第 " +
                  std::to_string(lineNumber) + " 行" + cause);
    };
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) bad("缺少词频");
    const std::string_view spelling = text.substr(0, blank);
    std::string_view frequencyText = text.substr(blank + 1);
    frequencyText = frequencyText.substr(0, frequencyText.find(' '));
    if (spelling.empty()) bad("缺少词语");
    // Checked before the spelling is decoded into characters below.
    if (!isValidUtf8(spelling)) bad("不是有效的 UTF-8 文本");
    // Fifteen digits at most keep the value below 10^15, so neither stoll nor the addition to
    // `total` can overflow.
    if (frequencyText.empty() || frequencyText.size() > 15 ||
        !std::all_of(frequencyText.begin(), frequencyText.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      bad("的词频不是非负整数");
    }
    const std::int64_t frequency = std::stoll(std::string(frequencyText));
    word.clear();
    for (std::size_t offset = 0; offset < spelling.size();) word.push_back(decodeUtf8(spelling, offset));
    // A word listed twice keeps its last frequency; both count in the total.
    trie.setFrequency(trie.insert(word), frequency);
    total += frequency;
    // Up to 2^53 a double holds every whole number exactly, so the conversion before the logarithm
    // loses nothing.
    if (total > (std::int64_t{1} << 53)) bad("：词频总和过大");
  }
  // Without this check the logarithm of zero would spoil every weight.
  if (total <= 0) {
    throw Error(std::string(kAction) + "：文件“" + pathText(path) + "”中没有词频大于零的词");
  }
  const double logTotal = std::log(static_cast<double>(total));
  trie.finish(model, logTotal);
  model.missingWeight = std::log(1.0) - logTotal;
}

// All four states must be present in each table. Inside the transition and emission tables a
// missing entry is normal and means the floor value.
void readModelTables(const SegmenterSources& sources, Segmenter::Model& model) {
  const PyValue start = readAssignedLiteral(sources.startProbabilities);
  for (int state = 0; state < kStates; ++state) {
    model.start[state] =
        numberOf(stateEntry(start, state, sources.startProbabilities), sources.startProbabilities);
  }

  const PyValue transition = readAssignedLiteral(sources.transitionProbabilities);
  for (int from = 0; from < kStates; ++from) {
    const PyValue& row = stateEntry(transition, from, sources.transitionProbabilities);
    if (!row.isDict()) badTable(sources.transitionProbabilities, "表不是字典");
    for (int to = 0; to < kStates; ++to) {
      const PyValue* entry = row.find(std::string_view(&kStateLetters[to], 1));
      model.transition[from][to] =
          entry == nullptr ? kMinLogProbability : numberOf(*entry, sources.transitionProbabilities);
    }
  }

  const PyValue emission = readAssignedLiteral(sources.emissionProbabilities);
  // Filled with the floor first, so characters the table does not list need no special case in
  // decode().
  model.emission.assign(std::size_t{kEmitCount} * kStates, kMinLogProbability);
  for (int state = 0; state < kStates; ++state) {
    const PyValue& row = stateEntry(emission, state, sources.emissionProbabilities);
    if (!row.isDict()) badTable(sources.emissionProbabilities, "表不是字典");
    for (const auto& entry : row.entries()) {
      if (!entry.key.isStr()) badTable(sources.emissionProbabilities, "字符不是文本");
      const std::string& key = entry.key.asStr();
      // Only the first character would be decoded below, so a longer key would silently pass its
      // value to the wrong entry.
      if (key.empty() || codePointLength(key) != 1) {
        badTable(sources.emissionProbabilities, "键“" + key + "”不是一个字符");
      }
      std::size_t offset = 0;
      const std::uint32_t c = decodeUtf8(key, offset);
      // The model only ever sees Chinese characters; other entries are never looked up.
      if (!isHan(c)) continue;
      model.emission[static_cast<std::size_t>(c - kHanFirst) * kStates + state] =
          numberOf(entry.value, sources.emissionProbabilities);
    }
  }
}

// ---- The data file ----

struct FileHeader {
  char magic[8];
  std::uint32_t byteOrder;
  std::uint32_t nodeCount;
  std::uint32_t edgeCount;
  std::uint32_t emitFirst;
  std::uint32_t emitCount;
  // Brings the 32-bit fields to six, 24 bytes after the 8 of the magic, so that `words` starts at
  // byte 32 without padding.
  std::uint32_t reserved;
  std::uint64_t words;
  double missingWeight;
  double start[kStates];
  double transition[kStates * kStates];
};

// Copies raw memory, so T must be a plain type without pointers.
template <typename T>
void appendArray(std::string& out, const std::vector<T>& values) {
  out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Returns false when the file ends early. It allocates for `count` elements before reading, so
// load compares the counts with the file size first.
template <typename T>
bool readArray(std::istream& in, std::vector<T>& values, std::size_t count) {
  values.resize(count);
  const auto bytes = static_cast<std::streamsize>(count * sizeof(T));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(values.data()), bytes));
}

// Checks what lookups take for granted, since they index the arrays without bounds checks of their
// own: edge ranges and children lie inside the arrays, characters ascend strictly, and no score is
// NaN.
bool validModel(const Segmenter::Model& model) {
  const std::size_t nodeCount = model.nodes.size();
  if (nodeCount == 0) return false;
  for (const Segmenter::Model::Node& node : model.nodes) {
    if (node.endEdge < node.firstEdge || node.endEdge > model.edges.size()) return false;
    for (std::uint32_t edge = node.firstEdge; edge < node.endEdge; ++edge) {
      // The root is nobody's child; child() also answers node 0 from the root table.
      if (model.edges[edge].child == 0 || model.edges[edge].child >= nodeCount) return false;
      if (edge > node.firstEdge && model.edges[edge].character <= model.edges[edge - 1].character) {
        return false;
      }
    }
    const double weight = node.weight;
    // Written as a negation so that NaN, for which every comparison is false, is refused too. Real
    // weights are never above 0, as no word's frequency exceeds the total.
    if (weight != kNotAWord && !(weight <= 0)) return false;
  }
  const auto isNumber = [](double value) { return !std::isnan(value); };
  return std::all_of(model.emission.begin(), model.emission.end(), isNumber) &&
         std::all_of(std::begin(model.start), std::end(model.start), isNumber) &&
         std::all_of(&model.transition[0][0], &model.transition[0][0] + kStates * kStates, isNumber) &&
         !(model.missingWeight > 0) && isNumber(model.missingWeight);
}

}  // namespace

fs::path segmenterDataFolder(const fs::path& programFolder) {
  return programFolder / "data" / "segmenter";
}

SegmenterSources SegmenterSources::inPackage(const fs::path& packageFolder) {
  SegmenterSources sources;
  sources.dictionary = packageFolder / "dict.txt";
  sources.startProbabilities = packageFolder / "finalseg" / "prob_start.py";
  sources.transitionProbabilities = packageFolder / "finalseg" / "prob_trans.py";
  sources.emissionProbabilities = packageFolder / "finalseg" / "prob_emit.py";
  return sources;
}

// The root table comes last because it reads the finished trie. Any fault in the sources throws
// before a Segmenter exists.
Segmenter Segmenter::fromSources(const SegmenterSources& sources) {
  auto model = std::make_shared<Model>();
  readDictionary(sources.dictionary, *model);
  readModelTables(sources, *model);
  model->buildRootTable();
  return Segmenter(std::move(model));
}

// Writes the header, then nodes, edges and emissions, the order in which load reads them. User
// words are not saved, only the model.
void Segmenter::save(const fs::path& dataFolder) const {
  static constexpr const char* kAction = "保存分词数据失败";
  const Model& model = *model_;
  // Zeroed, so the reserved field has a fixed value in the file.
  FileHeader header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.byteOrder = kByteOrderMark;
  header.nodeCount = static_cast<std::uint32_t>(model.nodes.size());
  header.edgeCount = static_cast<std::uint32_t>(model.edges.size());
  header.emitFirst = kHanFirst;
  header.emitCount = kEmitCount;
  header.words = model.words;
  header.missingWeight = model.missingWeight;
  std::copy(std::begin(model.start), std::end(model.start), header.start);
  std::copy(&model.transition[0][0], &model.transition[0][0] + kStates * kStates,
            header.transition);

  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  appendArray(bytes, model.nodes);
  appendArray(bytes, model.edges);
  appendArray(bytes, model.emission);

  std::error_code error;
  fs::create_directories(dataFolder, error);
  const fs::path target = dataFolder / kDataFileName;
  platform::FileReplacement file(target, platform::FileAccess::Default,
                                 std::string(kAction) + "：无法写入文件“" + pathText(target) + "”：");
  file.write(bytes);
  file.commit();
}

// Checks run from cheap to thorough, each making the next one possible: the header, the file size
// against its counts, then the contents.
Segmenter Segmenter::load(const fs::path& dataFolder) {
  const fs::path path = dataFolder / kDataFileName;
  const auto damaged = [&]() -> Error {
    return Error("读取分词数据失败：文件“" + pathText(path) + "”已损坏或版本不符");
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error("读取分词数据失败：无法打开文件“" + pathText(path) + "”");

  FileHeader header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) throw damaged();
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.byteOrder != kByteOrderMark ||
      header.emitFirst != kHanFirst || header.emitCount != kEmitCount || header.nodeCount == 0) {
    throw damaged();
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  // Widened before multiplying, so large counts cannot wrap. An exact match also keeps a damaged
  // count from causing a huge allocation. With 3 nodes and 2 edges: 208 + 48 + 16 + 670,400 =
  // 670,672 bytes.
  const std::uintmax_t expected =
      sizeof header + std::uintmax_t{header.nodeCount} * sizeof(Model::Node) +
      std::uintmax_t{header.edgeCount} * sizeof(Model::Edge) +
      std::uintmax_t{kEmitCount} * kStates * 8;
  if (error || size != expected) throw damaged();

  auto model = std::make_shared<Model>();
  model->words = header.words;
  model->missingWeight = header.missingWeight;
  std::copy(std::begin(header.start), std::end(header.start), model->start);
  std::copy(std::begin(header.transition), std::end(header.transition), &model->transition[0][0]);
  if (!readArray(file, model->nodes, header.nodeCount) ||
      !readArray(file, model->edges, header.edgeCount) ||
      !readArray(file, model->emission, std::size_t{kEmitCount} * kStates)) {
    throw damaged();
  }
  // Must come before buildRootTable, which follows the root's edge range without checking it.
  if (!validModel(*model)) throw damaged();
  model->buildRootTable();
  return Segmenter(std::move(model));
}

struct Segmenter::UserWords {
  // Views into `storage`, which must not change once they are taken.
  std::unordered_set<std::string_view> words;
  std::vector<std::string> storage;
  std::vector<std::size_t> lengths;  // distinct byte lengths, longest first
};

// Leaves this Segmenter as it is and returns one that shares its model and knows the earlier user
// words plus the new ones. Empty words are dropped, as a match of length 0 would not move the cut
// forward.
Segmenter Segmenter::withWords(const std::vector<std::string>& words) const {
  auto added = std::make_shared<UserWords>();
  if (userWords_) added->storage = userWords_->storage;
  for (const std::string& word : words)
    if (!word.empty()) added->storage.push_back(word);
  // Runs only after `storage` is complete: a growing vector moves its strings, and the views of
  // short ones, whose text may lie inside the string object, would dangle.
  for (const std::string& word : added->storage) {
    if (added->words.insert(word).second) added->lengths.push_back(word.size());
  }
  // unique removes only neighbours, so the sort must come first; descending order makes
  // cutWithWords try the longest word first.
  std::sort(added->lengths.begin(), added->lengths.end(), std::greater<>());
  added->lengths.erase(std::unique(added->lengths.begin(), added->lengths.end()), added->lengths.end());
  Segmenter copy(model_);
  // With no words at all userWords_ stays empty, and cut() goes straight to the model.
  if (!added->words.empty()) copy.userWords_ = std::move(added);
  return copy;
}

// Takes the leftmost user word, and the longest at that place. For "abcd" with the words "b" and
// "bc": nothing fits at 0, "bc" fits at 1, so "a" goes to the model, "bc" becomes a token, and "d"
// goes to the model at the end.
void Segmenter::cutWithWords(std::string_view text, std::vector<std::string_view>& tokens) const {
  const UserWords& user = *userWords_;
  std::size_t pending = 0;  // start of the text not yet cut
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t found = 0;
    for (const std::size_t length : user.lengths) {
      // The length test comes first because substr shortens a range that passes the end; a shorter
      // word could then match with the wrong length and push `at` beyond the text.
      if (length <= text.size() - at && user.words.count(text.substr(at, length))) {
        found = length;
        break;
      }
    }
    if (found == 0) {
      // Moves by whole characters, so a user word is never looked for in the middle of one.
      decodeUtf8(text, at);  // on to the next character
      continue;
    }
    // The text on each side of a user word is cut separately, so no dictionary word can reach
    // across it.
    if (pending < at) model_->cut(text.substr(pending, at - pending), tokens);
    tokens.push_back(text.substr(at, found));
    at += found;
    pending = at;
  }
  if (pending < text.size()) model_->cut(text.substr(pending), tokens);
}

// Clears the buffer here, as the functions below only append. The tokens stay valid only as long
// as the text behind `text`.
void Segmenter::cut(std::string_view text, std::vector<std::string_view>& tokens) const {
  tokens.clear();
  if (userWords_) {
    cutWithWords(text, tokens);
  } else {
    model_->cut(text, tokens);
  }
}

std::vector<std::string_view> Segmenter::cut(std::string_view text) const {
  std::vector<std::string_view> tokens;
  cut(text, tokens);
  return tokens;
}

// Counts the dictionary's words; words added by withWords are not included.
std::size_t Segmenter::wordCount() const { return static_cast<std::size_t>(model_->words); }

}  // namespace veltora::text
