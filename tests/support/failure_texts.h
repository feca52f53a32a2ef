// What a failure text a user reads may not hold, by the rules the screen sweep applies to every box:
// no run of English (a library's or the system's words left in it), and no more than a box can show.
// Also a table of refusals as model services send them, with English bodies, that every model
// engine is fed to check its failure text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace veltora::testing {

// The first run of more than three Latin-letter words in `text` (words joined by blanks, digits
// and ASCII punctuation, with no Chinese between them): a library's or the system's English left
// in a box. File names, paths, addresses, names with a digit, "-" or "_" in them ("veltora-io",
// "sqlite3") and quoted values (in “”, ‘’, "" or '') are not counted.
// Empty when there is none.
std::string longLatinRun(const std::string& text);

// The most bytes a failure text may have: its own sentence, the parts it names and one excerpt of a
// text from outside (300 characters of up to 3 bytes, text::boundedExcerpt).
inline constexpr std::size_t kFailureTextBytes = 1'600;

// What is wrong with a failure text: an English run (longLatinRun), more than kFailureTextBytes,
// more than 12 lines; empty when nothing is.
std::vector<std::string> failureTextProblems(const std::string& text);

// A refusal as a model service sends it.
struct ServiceRefusal {
  int status;
  std::string body;
};
// Statuses 400, 401, 429 and 500, each with an English body of a kind services send: a JSON error
// object, a plain sentence, an HTML page of 60 KB.
const std::vector<ServiceRefusal>& englishRefusals();

}  // namespace veltora::testing
