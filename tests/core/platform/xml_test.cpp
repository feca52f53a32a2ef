#include "core/platform/xml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "core/platform/error.h"
#include "tests/support/failure_texts.h"
#include "tests/support/temp_folder.h"

namespace veltora::platform {
namespace xml_test {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using veltora::testing::TempFolder;

TEST(Xml, WritesASettingsTreeWithTheDeclarationAndReadsItBack) {
  TempFolder temp;
  XmlDocument document;
  XmlElement settings = document.createRoot("settings");
  settings.appendChild("python_command").setText("python");
  settings.appendChild("work_dir").setText("/home/anna/资源 & <库>");
  settings.appendChild("check_interval").setText("60000");
  document.save(temp / "setting.xml");

  std::string text = readFile(temp / "setting.xml");
  EXPECT_THAT(text, StartsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
  EXPECT_THAT(text, HasSubstr("&amp; &lt;库&gt;"));

  XmlDocument read = XmlDocument::load(temp / "setting.xml");
  EXPECT_EQ(read.root().name(), "settings");
  EXPECT_EQ(read.root().child("work_dir").text(), "/home/anna/资源 & <库>");
  std::vector<std::string> names;
  for (const XmlElement& child : read.root().children()) names.push_back(child.name());
  EXPECT_EQ(names, (std::vector<std::string>{"python_command", "work_dir", "check_interval"}));
}

TEST(Xml, TextIsKeptAsWrittenAndMissingPartsAreNull) {
  XmlDocument document = XmlDocument::parse(
      "<settings><work_dir>  /x y  </work_dir><empty/><a>first<b/>second</a></settings>", "test");
  XmlElement root = document.root();
  EXPECT_EQ(root.child("work_dir").text(), "  /x y  ");
  EXPECT_EQ(root.child("empty").text(), "");
  EXPECT_TRUE(root.child("empty"));
  EXPECT_EQ(root.child("a").text(), "first");
  EXPECT_FALSE(root.child("missing"));
  EXPECT_EQ(root.child("missing").text(), "");
  EXPECT_EQ(root.child("missing").child("deeper").name(), "");
}

TEST(Xml, ModelListEditing) {
  TempFolder temp;
  XmlDocument document = XmlDocument::parse(
      "<?xml version='1.0' encoding='GB2312'?>\n<models>"
      "<model name=\"a\"><url>https://a.invalid/v1</url><api_key>k1</api_key></model>"
      "<model name=\"b\"><url>https://b.invalid/v1</url></model></models>",
      "tok.xml");
  std::vector<XmlElement> models = document.root().children("model");
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].attribute("name"), "a");
  EXPECT_EQ(models[0].attribute("missing"), std::nullopt);
  EXPECT_TRUE(document.root().removeChild(models[0]));
  EXPECT_FALSE(document.root().removeChild(models[0].child("url")));  // not a direct child
  models[1].setAttribute("name", "b2");
  models[1].child("url").setText("https://c.invalid/v1");
  document.save(temp / "tok.xml", FileAccess::OwnerOnly);

  struct stat info {};
  ASSERT_EQ(::stat((temp / "tok.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string text = readFile(temp / "tok.xml");
  EXPECT_THAT(text, HasSubstr("encoding=\"utf-8\""));  // written as UTF-8, declared as such
  XmlDocument read = XmlDocument::load(temp / "tok.xml");
  ASSERT_EQ(read.root().children("model").size(), 1u);
  EXPECT_EQ(read.root().child("model").attribute("name"), "b2");
  EXPECT_EQ(read.root().child("model").child("url").text(), "https://c.invalid/v1");
}

TEST(Xml, MalformedAndMissingFilesAreErrorsNamingTheFile) {
  TempFolder temp;
  struct Case {
    std::string text;
    std::string cause;
  };
  // A sentence in Chinese naming the file, the line and the column; the parser's own words go to
  // the console.
  const Case cases[] = {
      {"<settings><work_dir>x</settings>", "第 1 行第 24 列：结束标签与开始标签不一致"},
      {"", "第 1 行第 1 列：文档中没有根元素"},
      {"<a>\n  <b x=1/>\n</a>", "第 2 行第 8 列：属性的写法不对"},
      {"<设置>\n<目录>甲</目录>\n<目录>乙</设置>", "第 3 行第 8 列：结束标签与开始标签不一致"},
      {"<a><!-- x </a>", "第 1 行第 14 列：注释的写法不对"},
  };
  for (const Case& c : cases) {
    { std::ofstream(temp / "bad.xml", std::ios::binary | std::ios::trunc) << c.text; }
    ::testing::internal::CaptureStderr();
    try {
      XmlDocument::load(temp / "bad.xml");
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "读取 XML 文档 " + (temp / "bad.xml").string() + " 失败：不是有效的 XML（" + c.cause + "）");
      EXPECT_THAT(veltora::testing::failureTextProblems(error.what()), ::testing::ElementsAre()) << error.what();
    }
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), StartsWith("[pugixml] ")) << c.text;
  }
  EXPECT_THROW(XmlDocument::load(temp / "missing.xml"), Error);
  // An entity that names an outside file is never loaded.
  XmlDocument entity = XmlDocument::parse(
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>", "entity");
  EXPECT_EQ(entity.root().text(), "&e;");
  EXPECT_THROW(XmlDocument::parse("<a>", "x"), Error);
}

// The parser takes any bytes as they come, whatever the declaration names; a file of single bytes
// that is not UTF-8 (a GBK file, a stray byte, a character cut off at the end) is refused at the
// first byte of no character, and a UTF-8 file with or without its mark reads.
TEST(Xml, TextThatIsNotUtf8IsRefusedWhereItStopsBeingUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\" encoding=\"GBK\"?>\n<settings><work_dir>D:\\\xB9\xA4\xD7\xF7</work_dir></settings>",
       "第 2 行第 24 列：文字的编码无效或无法识别"},
      {"<a>\xE7\x94\xB2\xFF</a>", "第 1 行第 5 列：文字的编码无效或无法识别"},
      // UTF-8 cut inside its last character.
      {"<a>x</a>\xE7\x94", "第 1 行第 9 列：文档在一个字符的中间结束（文件末尾被截断）"},
  };
  for (const auto& [text, fault] : cases) {
    try {
      XmlDocument::parse(text, "setting.xml");
      ADD_FAILURE() << "read: " << text;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "读取 XML 文档 setting.xml 失败：不是有效的 XML（" + fault + "）");
    }
  }
  EXPECT_EQ(XmlDocument::parse("\xEF\xBB\xBF<a>\xE7\x94\xB2</a>", "marked").root().text(), "甲");
  // A single-byte text is UTF-8 whatever its declaration names.
  EXPECT_EQ(XmlDocument::parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE7\x94\xB2</a>", "latin").root().text(),
            "甲");
}

// The forms a document's bytes may take: UTF-8, or UTF-16 or UTF-32 in either byte order.
enum class Form { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// Code units of `form`, written as they are given (surrogates, values beyond U+10FFFF included).
std::string unitsIn(const std::vector<uint32_t>& units, Form form) {
  const std::size_t width = form == Form::Utf8 ? 1 : form == Form::Utf16Le || form == Form::Utf16Be ? 2 : 4;
  const bool big = form == Form::Utf16Be || form == Form::Utf32Be;
  std::string out;
  for (const uint32_t unit : units) {
    for (std::size_t b = 0; b < width; ++b) {
      const std::size_t shift = 8 * (big ? width - 1 - b : b);
      out += static_cast<char>((unit >> shift) & 0xFF);
    }
  }
  return out;
}

// `utf8` (ASCII and characters of the first plane only) in `form`, with a byte-order mark first.
std::string textIn(std::string_view utf8, Form form) {
  std::vector<uint32_t> units;
  if (form != Form::Utf8) units.push_back(0xFEFF);
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (form == Form::Utf8) {
      units.push_back(lead);
      ++at;
    } else if (lead < 0x80) {
      units.push_back(lead);
      ++at;
    } else {  // three bytes
      units.push_back(((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[at + 1]) & 0x3Fu) << 6) |
                      (static_cast<unsigned char>(utf8[at + 2]) & 0x3Fu));
      at += 3;
    }
  }
  return unitsIn(units, form);
}

// Every encoding a document may come in is checked whole: refused where it stops being that
// encoding (a lone surrogate, a code point beyond U+10FFFF, a character the end cuts off) and at a
// character XML 1.0 does not allow (controls, U+FFFE, U+FFFF), at the character's line and column.
TEST(Xml, EveryEncodingIsCheckedWhole) {
  struct Case {
    const char* what;
    Form form;
    std::vector<uint32_t> units;  // in `form`, after "<tok><key>甲"
    std::string expected;         // the key's text, or the fault
  };
  const std::string encoding = "第 1 行第 12 列：文字的编码无效或无法识别";
  const std::string cut = "第 1 行第 24 列：文档在一个字符的中间结束（文件末尾被截断）";
  const auto notAllowed = [](const char* code) { return std::string("第 1 行第 12 列：含有 XML 不允许的字符 ") + code; };
  const Case cases[] = {
      {"U+1F600", Form::Utf8, {0xF0, 0x9F, 0x98, 0x80}, "甲😀"},
      {"U+1F600", Form::Utf16Le, {0xD83D, 0xDE00}, "甲😀"},
      {"U+1F600", Form::Utf16Be, {0xD83D, 0xDE00}, "甲😀"},
      {"U+1F600", Form::Utf32Le, {0x1F600}, "甲😀"},
      {"U+1F600", Form::Utf32Be, {0x1F600}, "甲😀"},
      {"U+10FFFF", Form::Utf32Le, {0x10FFFF}, "甲\xF4\x8F\xBF\xBF"},
      {"U+110000", Form::Utf8, {0xF4, 0x90, 0x80, 0x80}, encoding},
      {"U+110000", Form::Utf32Le, {0x110000}, encoding},
      {"U+110000", Form::Utf32Be, {0x110000}, encoding},
      {"a lone surrogate", Form::Utf8, {0xED, 0xA0, 0x80}, encoding},
      {"a lone surrogate", Form::Utf16Le, {0xD800, 'x'}, encoding},
      {"a lone low surrogate", Form::Utf16Be, {0xDC00}, encoding},
      {"a lone surrogate", Form::Utf32Le, {0xD800}, encoding},
      {"U+FFFE", Form::Utf8, {0xEF, 0xBF, 0xBE}, notAllowed("U+FFFE")},
      {"U+FFFE", Form::Utf16Le, {0xFFFE}, notAllowed("U+FFFE")},
      {"U+FFFE", Form::Utf32Be, {0xFFFE}, notAllowed("U+FFFE")},
      {"U+FFFF", Form::Utf8, {0xEF, 0xBF, 0xBF}, notAllowed("U+FFFF")},
      {"U+FFFF", Form::Utf16Be, {0xFFFF}, notAllowed("U+FFFF")},
      {"U+FFFF", Form::Utf32Le, {0xFFFF}, notAllowed("U+FFFF")},
      {"a control", Form::Utf8, {0x01}, notAllowed("U+0001")},
      {"a control", Form::Utf16Le, {0x1F}, notAllowed("U+001F")},
      {"NUL", Form::Utf32Le, {0x00}, notAllowed("U+0000")},
      {"tab, line feed, carriage return", Form::Utf16Be, {'\t', '\n', '\r'}, "甲\t\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " in form " + std::to_string(static_cast<int>(c.form)));
    const std::string bytes = textIn("<tok><key>甲", c.form) + unitsIn(c.units, c.form) + textIn("</key></tok>", c.form).substr(
                                  c.form == Form::Utf8 ? 0 : c.form == Form::Utf16Le || c.form == Form::Utf16Be ? 2 : 4);
    try {
      EXPECT_EQ(XmlDocument::parse(bytes, "tok.xml").root().child("key").text(), c.expected);
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "读取 XML 文档 tok.xml 失败：不是有效的 XML（" + c.expected + "）");
    }
  }
  // A document the end cuts inside a character: an odd byte of UTF-16, a surrogate without its
  // other half, two bytes of UTF-32.
  const std::pair<Form, std::string> cuts[] = {
      {Form::Utf16Le, textIn("<tok><key>甲</key></tok>", Form::Utf16Le) + "x"},
      {Form::Utf16Be, textIn("<tok><key>甲</key></tok>", Form::Utf16Be) + unitsIn({0xD800}, Form::Utf16Be)},
      {Form::Utf32Be, textIn("<tok><key>甲</key></tok>", Form::Utf32Be) + "\0\0"s},
      {Form::Utf8, "<tok><key>甲</key></tok>\xF0\x9F\x98"},
  };
  for (const auto& [form, bytes] : cuts) {
    SCOPED_TRACE(static_cast<int>(form));
    try {
      XmlDocument::parse(bytes, "tok.xml");
      ADD_FAILURE() << "read";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "读取 XML 文档 tok.xml 失败：不是有效的 XML（" + cut + "）");
    }
  }
}

// The check looks at many bytes at a time: a character XML does not allow is found at its first
// byte wherever it stands, in ASCII, amid characters that begin with EF as U+FFFE and U+FFFF do
// (U+FFFD, U+FF01, U+FEFF, U+FFFC), and amid the allowed controls (tab, line feed, carriage
// return); long texts of those allowed characters are taken whole.
TEST(Xml, EveryCharacterXmlDoesNotAllowIsFoundWhereverItStands) {
  const std::vector<std::vector<std::string>> kinds = {
      {"a"},
      {"甲", "\xEF\xBF\xBD", "\xEF\xBC\x81", "b", "\xEF\xBB\xBF", "\xEF\xBF\xBC"},
      {"a", "\t", "甲", "\n", "\xEF\xBF\xBD", "\r"},
  };
  const std::pair<std::string, std::uint32_t> refused[] = {
      {"\x00"s, 0x00}, {"\x01", 0x01}, {"\x08", 0x08}, {"\x0B", 0x0B}, {"\x0C", 0x0C}, {"\x0E", 0x0E},
      {"\x19", 0x19},  {"\x1A", 0x1A}, {"\x1D", 0x1D}, {"\x1F", 0x1F}, {"\xEF\xBF\xBE", 0xFFFE}, {"\xEF\xBF\xBF", 0xFFFF},
  };
  for (const std::vector<std::string>& kind : kinds) {
    std::string text;
    for (std::size_t n = 0; text.size() < 300; ++n) text += kind[n % kind.size()];
    SCOPED_TRACE(text.substr(0, 24));
    const XmlTextCheck whole = checkXmlText(text, true);
    EXPECT_EQ(whole.whole, text.size());
    EXPECT_FALSE(whole.fault.has_value());
    for (const auto& [character, code] : refused) {
      // At every character's start across the first blocks looked at.
      for (std::size_t at = 0; at <= 140; ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        SCOPED_TRACE("U+" + std::to_string(code) + " at byte " + std::to_string(at));
        const XmlTextCheck check = checkXmlText(text.substr(0, at) + character + text.substr(at), true);
        EXPECT_EQ(check.whole, at);
        EXPECT_EQ(check.fault, XmlFault::DisallowedCharacter);
        EXPECT_EQ(check.code, code);
      }
    }
  }
}

TEST(Xml, CharacterReferencesToCharactersXmlDoesNotAllowAreRefused) {
  for (const std::string reference : {"&#0;", "&#x0;", "&#1;", "&#x1F;", "&#xFFFE;", "&#65535;", "&#xD800;",
                                      "&#x110000;", "&#99999999999999999999;"}) {
    for (const std::string& text : {"<tok><api_key>sk-abc" + reference + "def</api_key></tok>",
                                    "<tok><model name=\"a" + reference + "b\"/></tok>"}) {
      try {
        XmlDocument::parse(text, "tok.xml");
        ADD_FAILURE() << "read: " << text;
      } catch (const Error& error) {
        const std::size_t column = text.find(reference) + 1;
        EXPECT_EQ(error.what(), "读取 XML 文档 tok.xml 失败：不是有效的 XML（第 1 行第 " + std::to_string(column) +
                                    " 列：字符引用无效或指向 XML 不允许的字符）")
            << text;
      }
    }
  }
  // Every character XML allows, and what only looks like a reference, reads as written.
  const XmlDocument allowed = XmlDocument::parse(
      "<a k=\"&#9;&#x10FFFF;\">&#10;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#65;<!-- &#0; -->"
      "<?pi &#0;?><![CDATA[&#0;]]></a>",
      "ok");
  EXPECT_EQ(allowed.root().text(), "\n \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80" "A");
  EXPECT_EQ(allowed.root().attribute("k"), "\t\xF4\x8F\xBF\xBF");
  // The same in a file written as UTF-16.
  std::string wide = "\xFF\xFE";
  for (char c : std::string("<a>x&#0;y</a>")) wide += std::string{c, '\0'};
  EXPECT_THROW(XmlDocument::parse(wide, "wide"), Error);
  std::string wideOk = "\xFF\xFE";
  for (char c : std::string("<a>x&#65;y</a>")) wideOk += std::string{c, '\0'};
  EXPECT_EQ(XmlDocument::parse(wideOk, "wide").root().text(), "xAy");
}

TEST(Xml, CompactFormKeepsWhiteSpaceTailsAndWritesShortEmptyElements) {
  XmlDocument document = XmlDocument::parse(
      "<?xml version=\"1.0\"?>\n<data>\n  <a k=\"x&quot;&#9;y\"> t </a>\n  <!-- c --><b/>\n</data>", "test",
      XmlWhitespace::Keep);
  XmlElement root = document.root();
  EXPECT_EQ(root.child("a").text(), " t ");
  EXPECT_EQ(root.child("b").tail(), "\n");
  XmlElement item = root.appendChild("item");
  item.setText("1 < 2 & \"3\"");
  item.setTail("\n");
  root.appendChild("empty");
  EXPECT_EQ(document.compactText(),
            "<?xml version='1.0' encoding='utf-8'?>\n<data>\n  <a k=\"x&quot;&#09;y\"> t </a>\n  <!-- c --><b />\n"
            "<item>1 &lt; 2 &amp; \"3\"</item>\n<empty /></data>");
  // Removing an element takes its tail along.
  EXPECT_TRUE(root.removeChild(item));
  EXPECT_EQ(document.compactText(),
            "<?xml version='1.0' encoding='utf-8'?>\n<data>\n  <a k=\"x&quot;&#09;y\"> t </a>\n  <!-- c --><b />\n"
            "<empty /></data>");
  // A carriage return in a text (an API key, a prompt) is written so that it reads back as itself.
  XmlElement key = root.appendChild("api_key");
  key.setText("k\r\n1\r");
  const std::string saved = document.compactText();
  EXPECT_THAT(saved, HasSubstr("<api_key>k&#13;\n1&#13;</api_key>"));
  EXPECT_EQ(XmlDocument::parse(saved, "test", XmlWhitespace::Keep).root().child("api_key").text(), "k\r\n1\r");
  // Read as before, the white space between elements is dropped.
  EXPECT_EQ(XmlDocument::parse("<d>\n <e/>\n</d>", "test").compactText(),
            "<?xml version='1.0' encoding='utf-8'?>\n<d><e /></d>");
}

// A model list nested 200,000 levels deep (a damaged or crafted tok.xml) is read, changed and
// written back without exhausting the stack, the nested part unchanged.
TEST(Xml, DeeplyNestedDocumentsAreWrittenWithAFlatStack) {
  constexpr int kLevels = 200'000;
  std::string deep;
  for (int level = 0; level < kLevels; ++level) deep += "<n a=\"1\">";
  deep += "x";
  for (int level = 0; level < kLevels; ++level) deep += "</n>";
  XmlDocument document = XmlDocument::parse("<data><model name=\"m\" />" + deep + "</data>", "tok.xml",
                                            XmlWhitespace::Keep);
  document.root().child("model").setAttribute("name", "改");
  const std::string compact = document.compactText();
  EXPECT_EQ(compact, "<?xml version='1.0' encoding='utf-8'?>\n<data><model name=\"改\" />" + deep + "</data>");
  EXPECT_EQ(XmlDocument::parse(compact, "tok.xml", XmlWhitespace::Keep).compactText(), compact);
}

}  // namespace xml_test
}  // namespace veltora::platform
