#include <gtest/gtest.h>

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

}  // namespace style_window_test
}  // namespace veltora::ui
