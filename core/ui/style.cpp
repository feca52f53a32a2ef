/*
 * Chooses a font family that can show Chinese and gives the Tk application its look. The choice
 * starts from the operating system's name and is checked against a FontCatalog, whose two
 * functions each build a fontconfig pattern and pass it to one shared listing helper.
 * SETTING_style_UI looks for no font itself: its caller passes the family, which ORI_get_font can
 * supply. No result is cached here, so a new choice queries the catalog again.
 */
#include "core/ui/style.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "core/ui/widgets.h"

namespace veltora::ui {

namespace {

// Both the Linux family and the fallback for the other systems, so on Linux chooseCjkFont asks for
// it twice when it is missing.
const char* const kNotoCjk = "Noto Sans CJK SC";

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Settled at compile time; "Darwin" and "Unknown" both reach the last return of
// fontFamilyForSystem.
std::string systemName() {
#if defined(_WIN32)
  return "Windows";
#elif defined(__linux__)
  return "Linux";
#elif defined(__APPLE__)
  return "Darwin";
#else
  return "Unknown";
#endif
}

// Families of the fonts matching `pattern`, in fontconfig's order, without repeats.
std::vector<std::string> familiesMatching(FcPattern* pattern) {
  std::vector<std::string> families;
  // Only the family property is requested; the null ends the argument list.
  FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, wanted);
  if (fonts) {
    for (int index = 0; index < fonts->nfont; ++index) {
      FcChar8* family = nullptr;
      // A font can carry several family names, such as one per language, so indexes are tried
      // until fontconfig has no further one.
      for (int which = 0;
           FcPatternGetString(fonts->fonts[index], FC_FAMILY, which, &family) == FcResultMatch;
           ++which) {
        // The font set still owns the characters behind `family`; the copy lets the name outlive
        // FcFontSetDestroy.
        std::string name(reinterpret_cast<const char*>(family));
        // The regular and bold files of one family report the same name; the search keeps the
        // first and preserves the order.
        if (std::find(families.begin(), families.end(), name) == families.end()) {
          families.push_back(name);
        }
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(wanted);
  return families;
}

}  // namespace

std::string fontFamilyForSystem(const std::string& name) {
  const std::string system = lower(name);
  if (system == "windows") return "SimSun";
  if (system == "linux") return kNotoCjk;
  return "PingFang SC";
}

FontCatalog systemFontCatalog() {
  FontCatalog catalog;
  catalog.installed = [](const std::string& family) {
    // When fontconfig cannot start, no family counts as installed and chooseCjkFont falls through
    // to the family named for the system.
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Listing returns only fonts that carry this family, whereas fontconfig's matching would offer
    // a nearest substitute and make a missing family look installed.
    std::vector<std::string> found = familiesMatching(pattern);
    FcPatternDestroy(pattern);
    return !found.empty();
  };
  catalog.chineseFamilies = [] {
    if (!FcInit()) return std::vector<std::string>();
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("zh-cn"));
    // The pattern keeps its own copy of the language set, so both objects have to be destroyed
    // below.
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    std::vector<std::string> found = familiesMatching(pattern);
    FcLangSetDestroy(languages);
    FcPatternDestroy(pattern);
    // Sorted by byte value, so chooseCjkFont's pick of the first entry does not depend on the
    // order fontconfig lists fonts in.
    std::sort(found.begin(), found.end());
    return found;
  };
  return catalog;
}

std::string chooseCjkFont(const std::string& name, const FontCatalog& catalog) {
  const std::string named = fontFamilyForSystem(name);
  // For "Windows" with SimSun absent and Noto Sans CJK SC present, this test fails and the next
  // one returns the Noto family.
  if (catalog.installed(named)) return named;
  if (catalog.installed(kNotoCjk)) return kNotoCjk;
  std::vector<std::string> chinese = catalog.chineseFamilies();
  if (!chinese.empty()) return chinese.front();
  // Reached with no Chinese family found; the caller still gets a non-empty name.
  return named;
}

std::string ORI_get_font(const std::string& name, const FontCatalog& catalog) {
  std::string family = chooseCjkFont(name, catalog);
  std::cout << "选择的中文字体: " << family << std::endl;
  return family;
}

std::string ORI_get_font() { return ORI_get_font(systemName(), systemFontCatalog()); }

StyleColors SETTING_style_UI(const Widget& window, const std::string& fontFamily) {
  // Filled by position, so the order must follow the fields of StyleColors: background, frame,
  // button, text, highlight. Frame, button and highlight are only handed back to the caller, not
  // used below.
  const StyleColors colors{"#DCDAD5", "#E0E0E0", "#A0A0A0", "#212121", "#E0E0E0"};
  const std::string accent_color = "#1976D2";
  const std::string border_color = "#BDBDBD";
  // Built as a Tcl list so that a family with spaces, such as "Noto Sans CJK SC", stays one
  // element ahead of the size.
  const Obj font = Obj::list({Obj(fontFamily), Obj(10)});
  const Obj boldFont = Obj::list({Obj(fontFamily), Obj(10), Obj("bold")});
  Interp& interp = window.interp();

  // Comes before the style calls because ttk stores style settings in the theme current at that
  // moment; a later switch would leave them behind.
  themeUse(interp, "clam");
  styleConfigure(interp, "TLabel",
                 {{"-background", colors.bg_color}, {"-foreground", colors.text_color}});
  styleConfigure(interp, "TFrame", {{"-background", colors.bg_color}, {"-relief", "flat"}});
  optionAdd(interp, "*Label*background", "#E0E0E0");
  optionAdd(interp, "*Label*foreground", colors.text_color);
  optionAdd(interp, "*Label*font", font);
  styleConfigure(interp, "TLabelFrame",
                 {{"-background", colors.bg_color},
                  {"-foreground", accent_color},
                  {"-borderwidth", 1},
                  {"-relief", "flat"},
                  {"-padding", Obj::list({Obj(10), Obj(5)})}});
  styleConfigure(interp, "TLabelFrame.Label",
                 {{"-background", colors.bg_color}, {"-foreground", accent_color}});
  optionAdd(interp, "*Label.background", colors.bg_color);
  optionAdd(interp, "*Label.foreground", colors.text_color);
  optionAdd(interp, "*Label.font", font);
  // The padding "3 2" means 3 left and right, 2 above and below.
  styleConfigure(interp, "TButton",
                 {{"-font", font},
                  {"-padding", "3 2"},
                  {"-background", "#E0E0E0"},
                  {"-foreground", "#2E4053"},
                  {"-borderwidth", 1},
                  {"-relief", "groove"},
                  {"-width", 0},
                  // No visible focus ring: the ring takes the button's own colour. Tk refuses an
                  // empty colour name when it draws a themed button.
                  {"-focuscolor", "#E0E0E0"},
                  {"-highlightthickness", 0}});
  styleMap(interp, "TButton", "-background", {{"active", "#D0D0D0"}, {"pressed", "#C0C0C0"}});
  styleMap(interp, "TButton", "-foreground", {{"active", "#2E4053"}, {"pressed", "#2E4053"}});
  styleMap(interp, "TButton", "-focuscolor", {{"!focus", "#E0E0E0"}});
  styleConfigure(interp, "TEntry",
                 {{"-fieldbackground", "white"},
                  {"-foreground", colors.text_color},
                  {"-borderwidth", 1},
                  {"-insertcolor", colors.text_color},
                  {"-relief", "flat"},
                  {"-padding", 5}});
  styleMap(interp, "TEntry", "-fieldbackground", {{"focus", "white"}});
  styleMap(interp, "TEntry", "-bordercolor", {{"focus", accent_color}});
  styleConfigure(interp, "Treeview",
                 {{"-font", font},
                  {"-rowheight", 28},
                  {"-background", "white"},
                  {"-fieldbackground", "white"},
                  {"-foreground", colors.text_color},
                  {"-bordercolor", border_color},
                  {"-borderwidth", 0}});
  styleConfigure(interp, "Treeview.Heading",
                 {{"-font", boldFont},
                  {"-background", "#E0E0E0"},
                  {"-foreground", colors.text_color},
                  {"-relief", "flat"},
                  {"-padding", 5}});
  styleMap(interp, "Treeview", "-background", {{"selected", "#E3F2FD"}});
  // State maps win over configured values, so the text colour is repeated here to keep selected
  // rows dark on the pale fill whatever the theme maps.
  styleMap(interp, "Treeview", "-foreground", {{"selected", colors.text_color}});
  styleConfigure(interp, "Vertical.TScrollbar",
                 {{"-background", "#E0E0E0"},
                  {"-arrowcolor", colors.text_color},
                  {"-bordercolor", colors.bg_color},
                  {"-gripcount", 0},
                  {"-arrowsize", 12}});
  styleMap(interp, "Vertical.TScrollbar", "-background", {{"active", "#BDBDBD"}});
  // Themed widgets have no background option; their look comes from the styles above.
  window.interp().tryCall({Obj(window.path()), Obj("configure"), Obj("-background"),
                           Obj(colors.bg_color)});
  return colors;
}

}  // namespace veltora::ui
