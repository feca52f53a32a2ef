/*
 * Settles once, at construction, whether cutting is a plain byte search or a regular expression;
 * each split then follows that choice. The overload returning strings copies the views, so its
 * parts outlive `text`.
 */
#include "core/text/split.h"

#include "core/platform/error.h"
#include "core/text/unicode.h"

namespace veltora::text {

Separator::Separator(std::string_view separator) {
  if (!isValidUtf8(separator)) throw Error("拆分失败：分隔符不是有效的 UTF-8 文本");
  // Only a length of exactly 1 goes to the literal loop, so `literal_` is never empty there and
  // each match moves `start` forward.
  if (codePointLength(separator) == 1) {
    literal_ = std::string(separator);
  } else {
    regex_ = Regex::cached(separator);
  }
}

void Separator::split(std::string_view text, std::vector<std::string_view>& parts) const {
  if (regex_) {
    regex_->split(text, parts);
    return;
  }
  parts.clear();
  std::size_t start = 0;
  for (std::size_t found = text.find(literal_); found != std::string_view::npos;
       found = text.find(literal_, start)) {
    parts.push_back(text.substr(start, found - start));
    start = found + literal_.size();
  }
  parts.push_back(text.substr(start));
}

std::vector<std::string> Separator::split(std::string_view text) const {
  std::vector<std::string_view> views;
  split(text, views);
  return std::vector<std::string>(views.begin(), views.end());
}

std::vector<std::string> splitParts(std::string_view text, std::string_view separator) {
  return Separator(separator).split(text);
}

}  // namespace veltora::text
