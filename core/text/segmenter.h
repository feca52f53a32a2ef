// Chinese word segmentation in precise mode. A prefix dictionary gives, for every character of a
// run of Chinese characters (U+4E00–U+9FD5), ASCII letters and digits and the signs + # & . _ % -,
// the dictionary words that start there; the cut is the route through those words with the highest
// sum of log frequencies; and each stretch of single characters that the dictionary does not know
// as a whole is cut again by a four-state (begin, middle, end, single) hidden Markov model, which
// recognises words missing from the dictionary. Letters and digits inside such a stretch stay
// together ("iPhone12", "3.5", "20%").
//
// The cut follows the dictionary and model tables of Debian's python3-jieba package and cuts text as
// that package's default `cut` does with unknown-word recognition on: outside the runs above, every
// white-space character is a token of its own (a carriage return followed by a line feed is one
// token), and so is every other character (punctuation, full-width letters and digits, ideographs
// outside that range, emoji, a byte that is not UTF-8). The tokens are consecutive, non-empty pieces
// of the text in text order: joined, they give the text back byte for byte.
//
// The tables are converted once, when the program is built, into one data file that loads in a few
// tens of milliseconds (segmenterDataFolder() says where the build puts it).
//
// Thread-safety: a Segmenter is an immutable value; copies share the loaded tables, and any number
// of threads may cut with the same Segmenter at once.
// Errors: veltora::Error for a data file or source table that is missing, unreadable or malformed,
// with a message naming the file. Cutting throws nothing but std::bad_alloc.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltora::text {

// The folder of the segmenter's data under a program folder: <programFolder>/data/segmenter.
std::filesystem::path segmenterDataFolder(const std::filesystem::path& programFolder);

// The source tables as python3-jieba ships them.
struct SegmenterSources {
  // Lines "word frequency [part-of-speech]", UTF-8, fields separated by one blank.
  std::filesystem::path dictionary;
  // Python source files that assign one dict literal (`P={...}`): start log-probabilities by state,
  // transition log-probabilities by state and next state, emission log-probabilities by state and
  // character.
  std::filesystem::path startProbabilities;
  std::filesystem::path transitionProbabilities;
  std::filesystem::path emissionProbabilities;

  // The files of an installed package folder: dict.txt and finalseg/prob_{start,trans,emit}.py.
  static SegmenterSources inPackage(const std::filesystem::path& packageFolder);
};

class Segmenter {
 public:
  // Name of the data file inside the data folder.
  static constexpr const char* kDataFileName = "segmenter.dat";

  // Loads the data file of `dataFolder` (as written by save()). Throws veltora::Error when it is
  // missing, unreadable, from another format version or damaged.
  static Segmenter load(const std::filesystem::path& dataFolder);
  // Builds the tables from the package's source files. Throws veltora::Error naming the file (and
  // line for the dictionary) that is missing or malformed. Slow next to load(): for the build step
  // and for tests.
  static Segmenter fromSources(const SegmenterSources& sources);

  // Writes the data file into `dataFolder` (created when missing) through a temporary file renamed
  // into place. Throws veltora::Error when it cannot be written.
  void save(const std::filesystem::path& dataFolder) const;

  // The tokens of `text` as views into it, stored in `tokens` (cleared first), so that cutting many
  // cells reuses one buffer. An empty text gives no token.
  void cut(std::string_view text, std::vector<std::string_view>& tokens) const;
  std::vector<std::string_view> cut(std::string_view text) const;

  // Number of dictionary words (entries with a frequency above zero).
  std::size_t wordCount() const;

  // A copy that also knows the user's `words`: wherever one of them occurs it is cut whole, as one
  // token (at one place the longest wins; places are taken from the left, so a word that overlaps
  // one found before it is not cut there); the text between them is cut as before. Empty words are
  // ignored; the tables themselves are shared, not copied.
  Segmenter withWords(const std::vector<std::string>& words) const;

  struct Model;  // the loaded tables; defined in segmenter.cpp

 private:
  struct UserWords;
  explicit Segmenter(std::shared_ptr<const Model> model) : model_(std::move(model)) {}
  void cutWithWords(std::string_view text, std::vector<std::string_view>& tokens) const;
  std::shared_ptr<const Model> model_;
  std::shared_ptr<const UserWords> userWords_;  // none for the package's dictionary alone
};

}  // namespace veltora::text
