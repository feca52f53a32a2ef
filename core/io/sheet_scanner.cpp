#include "core/io/sheet_scanner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/platform/xml.h"
#include "core/text/unicode.h"

namespace veltora::io {

using platform::XmlFault;

namespace {

std::string_view localName(std::string_view name) {
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == ':') return name.substr(i + 1);
  }
  return name;
}

// Character classes: 1 white space, 2 ends a name in a tag (space, '>', '/', '=', '<'), 4 stops a
// name scan (what ends a name, ':' and quotes), 8 stops an attribute value scan (quotes, '<', '&').
// Scans test one class bit per byte and sort out the few stopping bytes afterwards.
constexpr auto kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {' ', '\n', '\r', '\t'}) t[c] = 1 | 2 | 4;
  for (unsigned char c : {'>', '/', '=', '<'}) t[c] = 2 | 4;
  for (unsigned char c : {':', '"', '\''}) t[c] |= 4;
  for (unsigned char c : {'"', '\'', '<', '&'}) t[c] |= 8;
  return t;
}();

inline bool isSpace(char c) { return kClasses[static_cast<unsigned char>(c)] & 1; }
inline bool endsName(char c) { return kClasses[static_cast<unsigned char>(c)] & 2; }
inline bool stopsName(char c) { return kClasses[static_cast<unsigned char>(c)] & 4; }
inline bool stopsValue(char c) { return kClasses[static_cast<unsigned char>(c)] & 8; }

// Open elements are remembered by a fingerprint of their name (FNV-1a with the length).
inline uint64_t fingerprint(std::string_view name) {
  uint64_t h = 1469598103934665603ull ^ name.size();
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

void SheetScanner::fail(XmlFault fault) {
  problem_ = platform::xmlFaultNearByte(fault, consumed_ + pos_ + 1);
}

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
      fail(XmlFault::UnknownEntity);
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
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !platform::isXmlChar(code)) {
        fail(XmlFault::BadCharacterReference);
        return false;
      }
      text::appendUtf8(out, code);
    } else {
      fail(XmlFault::UnknownEntity);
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

// Parses the start tag at data[at] ('<'); returns 1 when done (pos_ moved past it), 0 when the tag
// is not complete in the buffer yet, -1 on malformed markup.
int SheetScanner::startTag(const char* data, size_t at, size_t size) {
  const char* p = data + at + 1;
  const char* const e = data + size;
  const char* nameBegin = p;
  const char* localBegin = p;
  for (; p < e; ++p) {
    if (!stopsName(*p)) continue;
    if (endsName(*p)) break;
    if (*p == ':') {
      localBegin = p + 1;
    } else {
      fail(XmlFault::BadStartTag);
      return -1;
    }
  }
  if (p >= e) return 0;
  std::string_view name(nameBegin, static_cast<size_t>(p - nameBegin));
  std::string_view local(localBegin, static_cast<size_t>(p - localBegin));
  if (name.empty()) {
    fail(XmlFault::BadStartTag);
    return -1;
  }
  attributes_.clear();
  size_t decodedCount = 0;
  bool empty = false;
  for (;;) {
    while (p < e && isSpace(*p)) ++p;
    if (p >= e) return 0;
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (p + 1 >= e) return 0;
      if (p[1] != '>') {
        fail(XmlFault::BadStartTag);
        return -1;
      }
      empty = true;
      p += 2;
      break;
    }
    const char* attrBegin = p;
    for (; p < e; ++p) {
      if (!stopsName(*p)) continue;
      if (endsName(*p)) break;
      if (*p == ':') {
        attrBegin = p + 1;
      } else {
        fail(XmlFault::BadAttribute);
        return -1;
      }
    }
    if (p >= e) return 0;
    std::string_view attrName(attrBegin, static_cast<size_t>(p - attrBegin));
    while (p < e && isSpace(*p)) ++p;
    if (p >= e) return 0;
    if (*p != '=' || attrName.empty()) {
      fail(XmlFault::BadAttribute);
      return -1;
    }
    ++p;
    while (p < e && isSpace(*p)) ++p;
    if (p >= e) return 0;
    const char quote = *p;
    if (quote != '"' && quote != '\'') {
      fail(XmlFault::BadAttribute);
      return -1;
    }
    const char* valueBegin = ++p;
    bool amp = false;
    for (; p < e; ++p) {
      if (!stopsValue(*p)) continue;
      if (*p == quote) break;
      if (*p == '<') {
        fail(XmlFault::BadAttribute);
        return -1;
      }
      amp |= *p == '&';
    }
    if (p >= e) return 0;
    std::string_view value(valueBegin, static_cast<size_t>(p - valueBegin));
    ++p;
    if (amp) {
      if (decodedValues_.size() <= decodedCount) decodedValues_.resize(decodedCount + 1);
      if (!decode(value, decodedValues_[decodedCount])) return -1;
      value = decodedValues_[decodedCount++];
    }
    attributes_.push_back({attrName, value});
  }
  if (open_.empty() && sawRoot_) {
    fail(XmlFault::TextAfterDocument);
    return -1;
  }
  pos_ = static_cast<size_t>(p - data);
  sawRoot_ = true;
  handler_.start(local, attributes_);
  if (empty) {
    handler_.end(local);
  } else {
    open_.push_back(fingerprint(name));
  }
  return 1;
}

// A construct cut off at the end of the buffer is remembered (pending_), and the next piece
// continues where the search stopped instead of starting again: each byte is looked at a bounded
// number of times however long a text, comment or tag is, and the contents of long texts, comments
// and CDATA sections are passed on or dropped as they come instead of being held.
bool SheetScanner::scan(const char* data, size_t size, bool last) {
  while (pos_ < size) {
    if (pending_ == Pending::Comment || pending_ == Pending::Instruction || pending_ == Pending::Cdata) {
      const std::string_view close = pending_ == Pending::Comment ? "-->" : pending_ == Pending::Cdata ? "]]>" : "?>";
      const std::string_view rest(data + pos_, size - pos_);
      const size_t end = rest.find(close);
      const size_t upTo = end != std::string_view::npos ? end : rest.size() - std::min(rest.size(), close.size() - 1);
      if (pending_ == Pending::Cdata && upTo > 0 && handler_.wantsText()) handler_.characters(rest.substr(0, upTo));
      pos_ += upTo;
      if (end == std::string_view::npos) break;
      pos_ += close.size();
      pending_ = Pending::None;
      continue;
    }
    if (pending_ == Pending::StartTag && !tagComplete(data, size) && !last) break;
    // Text runs in sheets are short: a plain loop beats a library call on them.
    size_t at = pos_;
    while (at < size && at < pos_ + 64 && data[at] != '<') ++at;
    if (at < size && data[at] != '<') {
      const void* lt = std::memchr(data + at, '<', size - at);
      at = lt ? static_cast<size_t>(static_cast<const char*>(lt) - data) : size;
    }
    if (at >= size) {
      if (open_.empty()) {
        for (size_t k = pos_; k < size; ++k) {
          if (!isSpace(data[k])) {
            fail(XmlFault::TextAfterDocument);
            return false;
          }
        }
        pos_ = size;
        return true;
      }
      // The text may continue in the next piece: pass on what is here, holding back only an
      // entity reference that may be cut off.
      size_t cut = size;
      if (!last) {
        const size_t from = std::max(pos_, size - std::min<size_t>(size, 12));
        for (size_t k = size; k-- > from;) {
          if (data[k] == ';') break;
          if (data[k] == '&') {
            cut = k;
            break;
          }
        }
      }
      text(std::string_view(data + pos_, cut - pos_));
      if (!problem_.empty()) return false;
      pos_ = cut;
      return true;
    }
    if (at > pos_) {
      if (open_.empty()) {
        for (size_t k = pos_; k < at; ++k) {
          if (!isSpace(data[k])) {
            fail(XmlFault::Syntax);
            return false;
          }
        }
      } else {
        text(std::string_view(data + pos_, at - pos_));
        if (!problem_.empty()) return false;
      }
      pos_ = at;
    }
    if (size - at < 2) break;
    const char kind = data[at + 1];
    if (kind == '/') {
      size_t end = pending_ == Pending::EndTag ? pos_ + resume_ : at + 2;
      while (end < size && data[end] != '>') ++end;
      if (end >= size) {
        pending_ = Pending::EndTag;
        resume_ = end - pos_;
        break;
      }
      pending_ = Pending::None;
      std::string_view name(data + at + 2, end - at - 2);
      while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
      if (open_.empty() || open_.back() != fingerprint(name)) {
        fail(XmlFault::MismatchedTag);
        return false;
      }
      open_.pop_back();
      pos_ = end + 1;
      handler_.end(localName(name));
    } else if (kind == '?') {
      pending_ = Pending::Instruction;
      pos_ = at + 2;
    } else if (kind == '!') {
      std::string_view rest(data + at, size - at);
      if (rest.starts_with("<!--")) {
        pending_ = Pending::Comment;
        pos_ = at + 4;
      } else if (rest.size() < 9) {
        break;
      } else if (rest.starts_with("<![CDATA[")) {
        pending_ = Pending::Cdata;
        pos_ = at + 9;
      } else {
        fail(XmlFault::DoctypeRefused);
        return false;
      }
    } else {
      pending_ = Pending::None;
      if (!open_.empty()) {
        const size_t taken = handler_.elements(data + at, data + size);
        if (taken > 0) {
          pos_ = at + taken;
          continue;
        }
      }
      int done = startTag(data, at, size);
      if (done < 0) return false;
      if (done == 0) {
        // Look for the tag's end from here on, piece by piece, and parse it once it is all here.
        pending_ = Pending::StartTag;
        resume_ = 1;
        tagQuote_ = 0;
        if (!last) tagComplete(data, size);
        break;
      }
    }
  }
  if (last && (pos_ < size || pending_ != Pending::None)) {
    fail(XmlFault::UnclosedTag);
    return false;
  }
  return true;
}

// Whether the start tag at pos_ ends in the buffer: a '>' outside quoted values, or a '<' (which
// the tag parser reports as an error). Continues from where the last call stopped.
bool SheetScanner::tagComplete(const char* data, size_t size) {
  for (size_t k = pos_ + resume_; k < size; ++k) {
    const char c = data[k];
    if (c == '<' || (c == '>' && tagQuote_ == 0)) {
      resume_ = k - pos_;
      return true;
    }
    if (tagQuote_ == 0 && (c == '"' || c == '\'')) {
      tagQuote_ = c;
    } else if (c == tagQuote_) {
      tagQuote_ = 0;
    }
  }
  resume_ = size - pos_;
  return false;
}

void SheetScanner::startInside(std::vector<uint64_t> open) {
  open_ = std::move(open);
  sawRoot_ = true;
  startSeen_ = true;
}

void SheetScanner::skipped(uint64_t bytes) {
  consumed_ += buffer_.size() + bytes;
  buffer_.clear();
  pos_ = 0;
}

bool SheetScanner::checkText(const char* data, size_t size, bool last) {
  // The bytes fed before this piece, the cut character's among them.
  const uint64_t before = consumed_ + buffer_.size();
  const auto failAt = [this](uint64_t at, const platform::XmlTextCheck& check) {
    problem_ = platform::xmlFaultNearByte(*check.fault, at + 1, static_cast<long>(check.code));
    return false;
  };
  size_t from = 0;
  if (!cutCharacter_.empty()) {
    const uint64_t at = before - cutCharacter_.size();
    // A character is at most four bytes: enough of the piece to complete it.
    from = std::min<size_t>(size, 4 - cutCharacter_.size());
    const std::string joined = cutCharacter_ + std::string(data, from);
    const platform::XmlTextCheck head = platform::checkXmlText(joined, last && from == size);
    if (head.fault) return failAt(at + head.whole, head);
    if (head.whole < cutCharacter_.size()) {  // the piece was too short to complete it
      cutCharacter_ = joined;
      return true;
    }
    from = head.whole - cutCharacter_.size();
    cutCharacter_.clear();
  }
  const platform::XmlTextCheck rest = platform::checkXmlText(std::string_view(data + from, size - from), last);
  if (rest.fault) return failAt(before + from + rest.whole, rest);
  cutCharacter_.assign(data + from + rest.whole, size - from - rest.whole);
  return true;
}

std::string SheetScanner::feed(const char* data, size_t size, bool last) {
  if (!problem_.empty()) return problem_;
  if (!checkText(data, size, last)) return problem_;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    consumed_ += pos_;
    pos_ = 0;
  }
  if (buffer_.empty() && startSeen_) {
    // Nothing held back: the piece is scanned where it is, and only what it leaves is kept.
    const bool scanned = scan(data, size, last);
    if (!scanned) return problem_;
    buffer_.assign(data + pos_, size - pos_);
    consumed_ += pos_;
    pos_ = 0;
  } else {
    buffer_.append(data, size);
    if (!startSeen_) {
      if (buffer_.size() < 3 && !last) return {};  // a byte-order mark may be cut off
      startSeen_ = true;
      if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;  // byte-order mark
    }
    if (!scan(buffer_.data(), buffer_.size(), last)) return problem_;
  }
  if (last) {
    if (!open_.empty()) return platform::xmlFaultNearByte(XmlFault::EndsEarly, consumed_ + pos_ + 1);
    if (!sawRoot_) return platform::xmlFaultNearByte(XmlFault::NoDocumentElement, consumed_ + pos_ + 1);
  }
  return {};
}

}  // namespace veltora::io
