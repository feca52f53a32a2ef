/*
 * Checks a failure text in two layers: longLatinRun looks for English left in it, and
 * failureTextProblems adds limits on bytes and lines and returns one entry per broken rule. The
 * search first blanks quoted values, then walks the stretches of ASCII between other characters
 * and counts words token by token, piece by piece. englishRefusals supplies service answers with
 * English bodies, kept in one shared table built on first use.
 */
#include "tests/support/failure_texts.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace veltora::testing {

std::string longLatinRun(const std::string& text) {
  // Quoted values are the user's or the data's own: blanked out, with their quotes.
  std::string plain;
  plain.reserve(text.size());
  const std::pair<std::string, std::string> quotes[] = {
      {"\xE2\x80\x9C", "\xE2\x80\x9D"}, {"\xE2\x80\x98", "\xE2\x80\x99"}, {"\"", "\""}, {"'", "'"}};
  for (std::size_t at = 0; at < text.size();) {
    bool quoted = false;
    for (const auto& [open, close] : quotes) {
      if (text.compare(at, open.size(), open) != 0) continue;
      const std::size_t end = text.find(close, at + open.size());
      // An opening quote with no closing partner is plain text: the character is copied and the
      // scan goes on behind it.
      if (end == std::string::npos) break;
      // The blank keeps the words on both sides apart without ending the run, so English around a
      // quoted value still adds up to one count.
      plain += ' ';
      at = end + close.size();
      quoted = true;
      break;
    }
    if (!quoted) plain += text[at++];
  }
  // Runs of ASCII between the text's other characters, cut into blank-separated tokens; a token
  // that is a path, an address or a file name ("/tmp/a b", "http://…", "a@b.cn", "报告.xlsx") holds
  // no words.
  const auto isWordToken = [](const std::string& token) {
    if (token.find('/') != std::string::npos || token.find('\\') != std::string::npos ||
        token.find('@') != std::string::npos) {
      return false;
    }
    // The first dot decides. "报告.xlsx" reaches this point as ".xlsx", because the Chinese bytes
    // end a run, and is dropped; "failed." has nothing behind its dot and stays a word.
    const std::size_t dot = token.find('.');
    if (dot != std::string::npos && dot + 1 < token.size() && std::isalnum(static_cast<unsigned char>(token[dot + 1])))
      return false;
    return std::any_of(token.begin(), token.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  };
  std::size_t at = 0;
  while (at < plain.size()) {
    // In UTF-8 every byte of a non-ASCII character is 0x80 or higher, so Chinese letters and
    // full-width punctuation both separate runs.
    if (static_cast<unsigned char>(plain[at]) >= 0x80) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < plain.size() && static_cast<unsigned char>(plain[at]) < 0x80) ++at;
    const std::string run = plain.substr(start, at - start);
    std::size_t words = 0;
    bool longerThanALetter = false;  // a run of single letters ("a, b, c, d") names columns or variables
    std::size_t tokenStart = 0;
    // The extra pass at k == run.size() closes the last token, which has no blank behind it.
    for (std::size_t k = 0; k <= run.size(); ++k) {
      if (k < run.size() && run[k] != ' ' && run[k] != '\n' && run[k] != '\t') continue;
      if (k > tokenStart) {
        // A token may carry several words glued by punctuation ("error:", "(a,b)"), counted apart;
        // a piece with a digit, "-" or "_" in it is a name ("veltora-io", "sqlite3"), not a word.
        const std::string token = run.substr(tokenStart, k - tokenStart);
        if (isWordToken(token)) {
          std::string piece;
          for (std::size_t c = 0; c <= token.size(); ++c) {
            // The added comma closes the token's last piece in the same way.
            const char character = c < token.size() ? token[c] : ',';
            if (std::isalnum(static_cast<unsigned char>(character)) || character == '-' || character == '_' ||
                character == '\'') {
              piece += character;
              continue;
            }
            const bool name = piece.find_first_of("0123456789-_") != std::string::npos;
            const bool letters = std::any_of(piece.begin(), piece.end(),
                                             [](char l) { return std::isalpha(static_cast<unsigned char>(l)); });
            if (letters && !name) {
              ++words;
              longerThanALetter = longerThanALetter || piece.size() > 1;
            }
            piece.clear();
          }
        }
      }
      tokenStart = k + 1;
    }
    // " unable to open database file" behind Chinese text has five words and is returned without
    // its leading blank; "a, b, c, d" has four, but none longer than a letter, and passes.
    if (words > 3 && longerThanALetter) {
      const std::size_t first = run.find_first_not_of(" \n\t");
      return run.substr(first == std::string::npos ? 0 : first);
    }
  }
  return {};
}

std::vector<std::string> failureTextProblems(const std::string& text) {
  std::vector<std::string> problems;
  if (const std::string english = longLatinRun(text); !english.empty()) problems.push_back("English: \"" + english + "\"");
  if (text.size() > kFailureTextBytes) problems.push_back(std::to_string(text.size()) + " bytes");
  // Line breaks are counted, plus one, so a trailing break adds a line: 13 breaks make 14 lines
  // and pass, 14 breaks are reported.
  const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
  if (lines > 14) problems.push_back(std::to_string(lines) + " lines");
  return problems;
}

const std::vector<ServiceRefusal>& englishRefusals() {
  // A function-local static is initialised once even with concurrent callers, and the returned
  // reference stays valid until the program ends.
  static const std::vector<ServiceRefusal> refusals = [] {
    std::string page = "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1>";
    while (page.size() < 60'000) page += "<p>The server encountered an internal error and was unable to complete your request.</p>\n";
    page += "</body></html>";
    return std::vector<ServiceRefusal>{
        {400, R"({"error":{"message":"This model's maximum context length is 8192 tokens. However, your messages resulted in 9000 tokens. Please reduce the length of the messages.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})"},
        {401, R"({"error":{"message":"Incorrect API key provided: sk-abc. You can find your API key at the dashboard.","type":"invalid_request_error","code":"invalid_api_key"}})"},
        {429, "Rate limit reached for requests per minute. Please try again in 20 seconds, or contact us to raise your limit."},
        {500, page},
    };
  }();
  return refusals;
}

}  // namespace veltora::testing
