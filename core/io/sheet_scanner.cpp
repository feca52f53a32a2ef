#include "core/io/sheet_scanner.h"

#include <charconv>
#include <cstring>

namespace veltora::io {

namespace {

std::string_view localName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

bool SheetScanner::decode(std::string_view raw, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < raw.size()) {
    size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos || semi - amp > 12) {
      problem_ = "unterminated entity reference";
      return false;
    }
    std::string_view entity = raw.substr(amp + 1, semi - amp - 1);
    if (entity == "lt") out.push_back('<');
    else if (entity == "gt") out.push_back('>');
    else if (entity == "amp") out.push_back('&');
    else if (entity == "quot") out.push_back('"');
    else if (entity == "apos") out.push_back('\'');
    else if (entity.size() > 1 && entity[0] == '#') {
      uint32_t code = 0;
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      std::string_view digits = entity.substr(hex ? 2 : 1);
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || code == 0 ||
          code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        problem_ = "invalid character reference";
        return false;
      }
      appendUtf8(out, code);
    } else {
      problem_ = "undefined entity '" + std::string(entity) + "'";
      return false;
    }
    i = semi + 1;
  }
  return true;
}

void SheetScanner::text(std::string_view raw) {
  if (raw.empty() || !handler_.wantsText()) return;
  if (raw.find('&') == std::string_view::npos) {
    handler_.characters(raw);
  } else if (decode(raw, decoded_)) {
    handler_.characters(decoded_);
  }
}

bool SheetScanner::startTag(std::string_view tag) {
  // tag: the text between "<" and ">" of a start or empty-element tag.
  bool empty = !tag.empty() && tag.back() == '/';
  if (empty) tag.remove_suffix(1);
  size_t i = 0;
  while (i < tag.size() && !isSpace(tag[i])) ++i;
  std::string_view name = tag.substr(0, i);
  if (name.empty()) {
    problem_ = "empty tag name";
    return false;
  }
  attributes_.clear();
  size_t decodedCount = 0;
  while (i < tag.size()) {
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size()) break;
    size_t eq = tag.find('=', i);
    if (eq == std::string_view::npos) {
      problem_ = "attribute without value";
      return false;
    }
    std::string_view attrName = tag.substr(i, eq - i);
    while (!attrName.empty() && isSpace(attrName.back())) attrName.remove_suffix(1);
    size_t q = eq + 1;
    while (q < tag.size() && isSpace(tag[q])) ++q;
    if (q >= tag.size() || (tag[q] != '"' && tag[q] != '\'')) {
      problem_ = "attribute value not quoted";
      return false;
    }
    size_t close = tag.find(tag[q], q + 1);
    if (close == std::string_view::npos) {
      problem_ = "unterminated attribute value";
      return false;
    }
    std::string_view value = tag.substr(q + 1, close - q - 1);
    if (value.find('&') != std::string_view::npos) {
      if (decodedValues_.size() <= decodedCount) decodedValues_.resize(decodedCount + 1);
      if (!decode(value, decodedValues_[decodedCount])) return false;
      value = decodedValues_[decodedCount++];
    }
    attributes_.push_back({localName(attrName), value});
    i = close + 1;
  }
  std::string_view local = localName(name);
  handler_.start(local, attributes_);
  sawRoot_ = true;
  if (empty) {
    handler_.end(local);
  } else {
    open_.emplace_back(name);
  }
  return true;
}

bool SheetScanner::scan(bool last) {
  const char* data = buffer_.data();
  const size_t size = buffer_.size();
  while (pos_ < size) {
    const char* lt = static_cast<const char*>(std::memchr(data + pos_, '<', size - pos_));
    if (!lt) {
      if (!last) return true;  // text may continue in the next piece
      std::string_view rest(data + pos_, size - pos_);
      for (char c : rest) {
        if (!isSpace(c)) {
          problem_ = "text after the document";
          return false;
        }
      }
      pos_ = size;
      return true;
    }
    size_t at = static_cast<size_t>(lt - data);
    if (at > pos_) {
      if (open_.empty()) {
        for (size_t k = pos_; k < at; ++k) {
          if (!isSpace(data[k])) {
            problem_ = "text outside the document element";
            return false;
          }
        }
      } else {
        text(std::string_view(data + pos_, at - pos_));
        if (!problem_.empty()) return false;
      }
      pos_ = at;
    }
    // Find the end of the markup that starts at `at`.
    std::string_view rest(data + at, size - at);
    if (rest.size() < 2) break;
    char kind = rest[1];
    if (kind == '?') {
      size_t end = rest.find("?>");
      if (end == std::string_view::npos) break;
      pos_ = at + end + 2;
    } else if (kind == '!') {
      if (rest.size() < 9) break;
      if (rest.substr(0, 4) == "<!--") {
        size_t end = rest.find("-->", 4);
        if (end == std::string_view::npos) break;
        pos_ = at + end + 3;
      } else if (rest.substr(0, 9) == "<![CDATA[") {
        size_t end = rest.find("]]>", 9);
        if (end == std::string_view::npos) break;
        if (handler_.wantsText()) handler_.characters(rest.substr(9, end - 9));
        pos_ = at + end + 3;
      } else {
        problem_ = "document type declarations are not accepted";
        return false;
      }
    } else if (kind == '/') {
      size_t end = rest.find('>');
      if (end == std::string_view::npos) break;
      std::string_view name = rest.substr(2, end - 2);
      while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
      if (open_.empty() || open_.back() != name) {
        problem_ = "mismatched end tag </" + std::string(name) + ">";
        return false;
      }
      open_.pop_back();
      handler_.end(localName(name));
      pos_ = at + end + 1;
    } else {
      // A start tag: '>' may stand inside a quoted attribute value.
      size_t i = 1;
      char quote = 0;
      for (; i < rest.size(); ++i) {
        char c = rest[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        } else if (c == '<') {
          problem_ = "'<' inside a tag";
          return false;
        }
      }
      if (i >= rest.size()) break;
      if (open_.empty() && sawRoot_) {
        problem_ = "more than one document element";
        return false;
      }
      if (!startTag(rest.substr(1, i - 1))) return false;
      pos_ = at + i + 1;
    }
  }
  if (last && pos_ < size) {
    problem_ = "the document ends inside markup";
    return false;
  }
  return true;
}

std::string SheetScanner::feed(const char* data, size_t size, bool last) {
  if (!problem_.empty()) return problem_;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    consumed_ += pos_;
    pos_ = 0;
  }
  buffer_.append(data, size);
  if (consumed_ == 0 && pos_ == 0 && !sawRoot_ && buffer_.size() >= 3 &&
      buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    pos_ = 3;  // byte-order mark
  }
  if (!scan(last)) {
    return "near byte " + std::to_string(consumed_ + pos_) + ": " + problem_;
  }
  if (last) {
    if (!open_.empty()) return "the document ends before </" + open_.back() + ">";
    if (!sawRoot_) return "no document element";
  }
  return {};
}

}  // namespace veltora::io
