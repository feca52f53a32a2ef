#include "core/text/split.h"

#include "core/platform/error.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace veltora::text {

std::vector<std::string> splitParts(std::string_view text, std::string_view separator) {
  if (!isValidUtf8(separator)) throw Error("拆分失败：分隔符不是有效的 UTF-8 文本");
  if (codePointLength(separator) != 1) return Regex::cached(separator).split(text);

  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t found = text.find(separator); found != std::string_view::npos;
       found = text.find(separator, start)) {
    parts.emplace_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

}  // namespace veltora::text
