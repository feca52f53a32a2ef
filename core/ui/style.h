// The shared look of the windows: the CJK font choice and the themed style.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veltora::ui {

class Interp;
class Widget;

// The family named for an operating system (compared in lower case): "SimSun" on Windows,
// "Noto Sans CJK SC" on Linux, "PingFang SC" elsewhere.
std::string fontFamilyForSystem(const std::string& systemName);

// What fonts the machine has; tests give their own.
struct FontCatalog {
  std::function<bool(const std::string& family)> installed;
  // Installed families that cover Simplified Chinese, best first.
  std::function<std::vector<std::string>()> chineseFamilies;
};
// The machine's fonts, as fontconfig lists them.
FontCatalog systemFontCatalog();

// The family named for `systemName` when installed; otherwise "Noto Sans CJK SC" when installed;
// otherwise the first installed family covering Chinese; otherwise the named family (left to the
// toolkit's substitution).
std::string chooseCjkFont(const std::string& systemName, const FontCatalog& catalog);

// The CJK font family for this machine. Prints "选择的中文字体: " and the family on every call.
std::string ORI_get_font();
std::string ORI_get_font(const std::string& systemName, const FontCatalog& catalog);

// The colours SETTING_style_UI returns, for the caller's classic widgets.
struct StyleColors {
  std::string bg_color;         // "#DCDAD5"
  std::string frame_color;      // "#E0E0E0"
  std::string button_color;     // "#A0A0A0"
  std::string text_color;       // "#212121"
  std::string highlight_color;  // "#E0E0E0"
};

// Selects the "clam" theme, configures the themed styles and option-database entries of the whole
// Tk application in the font `fontFamily` at size 10, and sets `window`'s own background (a widget
// without a background option is left as it is). Every call sets the same values again.
StyleColors SETTING_style_UI(const Widget& window, const std::string& fontFamily);

}  // namespace veltora::ui
