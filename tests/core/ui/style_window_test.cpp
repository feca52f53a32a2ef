#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/text/unicode.h"
#include "core/ui/style.h"
#include "core/ui/widgets.h"
#include "window_fixture.h"

namespace veltora::ui {
namespace style_window_test {

using StyleTest = WindowTest;

TEST_F(StyleTest, AppliesTheSharedLookAndReturnsTheFiveColours) {
  Toplevel window = Toplevel::create(mainWindow(interp));
  StyleColors colors = SETTING_style_UI(window, "Noto Sans CJK SC");
  EXPECT_EQ(colors.bg_color, "#DCDAD5");
  EXPECT_EQ(colors.frame_color, "#E0E0E0");
  EXPECT_EQ(colors.button_color, "#A0A0A0");
  EXPECT_EQ(colors.text_color, "#212121");
  EXPECT_EQ(colors.highlight_color, colors.frame_color);

  EXPECT_EQ(themeInUse(interp), "clam");
  EXPECT_EQ(window.text("-background"), "#DCDAD5");
  const struct {
    const char* style;
    const char* option;
    const char* state;
    const char* value;
  } looks[] = {
      {"Treeview", "-rowheight", "", "28"},
      {"Treeview", "-background", "selected", "#E3F2FD"},
      {"Treeview", "-foreground", "selected", "#212121"},
      {"Treeview.Heading", "-background", "", "#E0E0E0"},
      {"Treeview.Heading", "-font", "", "{Noto Sans CJK SC} 10 bold"},
      {"TButton", "-background", "active", "#D0D0D0"},
      {"TButton", "-background", "pressed", "#C0C0C0"},
      {"TButton", "-foreground", "active", "#2E4053"},
      {"TButton", "-foreground", "pressed", "#2E4053"},
      {"TButton", "-padding", "", "3 2"},
      {"TEntry", "-fieldbackground", "focus", "white"},
      {"TEntry", "-bordercolor", "focus", "#1976D2"},
      {"TLabelFrame", "-padding", "", "10 5"},
      {"Vertical.TScrollbar", "-background", "active", "#BDBDBD"},
  };
  for (const auto& look : looks) {
    EXPECT_EQ(styleLookup(interp, look.style, look.option, look.state), look.value)
        << look.style << " " << look.option << " " << look.state;
  }

  // Classic labels take the later, more specific option-database entries.
  Widget label = createWidget("label", window);
  EXPECT_EQ(label.text("-background"), "#DCDAD5");
  EXPECT_EQ(label.text("-foreground"), "#212121");
}

TEST_F(StyleTest, AWidgetWithoutBackgroundStillGetsTheStyles) {
  Widget frame = createWidget("ttk::frame", mainWindow(interp));
  StyleColors colors = SETTING_style_UI(frame, "Noto Sans CJK SC");
  EXPECT_EQ(colors.bg_color, "#DCDAD5");
  EXPECT_EQ(styleLookup(interp, "Treeview", "-rowheight"), "28");
  // A second call sets the same values again.
  SETTING_style_UI(frame, "Noto Sans CJK SC");
  EXPECT_EQ(themeInUse(interp), "clam");
  EXPECT_TRUE(errors.empty());
}

// The marks the programs' texts use beside Chinese (log marks such as "✅", "❌", "⚙", the tab row's
// "◀" and "▶"): every character of the symbol blocks met in a string literal of the programs'
// sources, with the file that uses it first.
std::map<std::uint32_t, std::string> marksInTheSources() {
  const auto isMark = [](std::uint32_t c) {
    return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F000 && c <= 0x1FAFF);
  };
  std::map<std::uint32_t, std::string> marks;
  namespace fs = std::filesystem;
  for (const char* folder : {"core", "launcher", "workbench", "basicstats", "quality"}) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(VELTORA_SOURCE_DIR) / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream whole;
      whole << in.rdbuf();
      const std::string source = whole.str();
      // Inside double quotes, line by line: comments outside literals are not shown to anyone.
      bool quoted = false;
      for (std::size_t at = 0; at < source.size();) {
        const char c = source[at];
        if (c == '\n') quoted = false;
        if (c == '"' && (at == 0 || source[at - 1] != '\\')) quoted = !quoted;
        const std::uint32_t code = text::decodeUtf8(source, at);
        if (quoted && isMark(code)) marks.try_emplace(code, entry.path().lexically_relative(VELTORA_SOURCE_DIR).string());
      }
    }
  }
  return marks;
}

// Whether an installed font of `family` has a glyph for `code`, as fontconfig knows it.
bool familyHas(const std::string& family, std::uint32_t code) {
  FcInit();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, code);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(fields);
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return found;
}

// The windows draw in the CJK font; a mark it lacks is drawn in the font Tk falls back to, which must
// have it (fonts-symbola among the packages), or it shows as an empty box.
TEST_F(StyleTest, EveryMarkOfTheProgramsIsDrawnWithAFontThatHasIt) {
  const std::map<std::uint32_t, std::string> marks = marksInTheSources();
  for (std::uint32_t expected : {0x2705u, 0x274Cu, 0x2699u}) EXPECT_TRUE(marks.contains(expected)) << std::hex << expected;
  const std::string family = chooseCjkFont("Linux", systemFontCatalog());
  for (const auto& [code, file] : marks) {
    std::string character;
    text::appendUtf8(character, code);
    const std::string drawnWith =
        interp.call({"font", "actual", Obj::list({Obj(family), Obj(10)}), "-family", "--", character}).str();
    EXPECT_TRUE(familyHas(drawnWith, code)) << "U+" << std::hex << std::uppercase << code << " \"" << character
                                            << "\" of " << file << " is drawn with " << drawnWith
                                            << ", which lacks it";
  }
}

}  // namespace style_window_test
}  // namespace veltora::ui
