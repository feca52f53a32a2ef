// The pointer file setting.cfg: the input is the file's bytes (UTF-8, or GB18030 from older
// installations). A record that loads is written back and loads as the same record; its work folder
// goes through setting.xml and comes back unchanged.
#include <algorithm>
#include <cmath>

#include "core/app/settings_cfg.h"
#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "launcher/setting_xml.h"

namespace {

using veltora::text::PyValue;

bool finite(const PyValue& value) {
  if (value.isFloat()) return std::isfinite(value.asFloat());
  if (value.isList() || value.isTuple() || value.isSet()) {
    return std::all_of(value.items().begin(), value.items().end(), finite);
  }
  if (value.isDict()) {
    return std::all_of(value.entries().begin(), value.entries().end(),
                       [](const PyValue::Entry& entry) { return finite(entry.key) && finite(entry.value); });
  }
  return true;
}

// XML turns line breaks and drops texts of blanks alone; other folder names travel unchanged.
bool plainFolderName(const std::string& name) {
  const bool control = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  const bool blank = name.find_first_not_of(' ') == std::string::npos;
  return !control && !blank;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  const auto file = writeInput("setting.cfg", bytes(data, size));
  app::SettingsRecord record;
  try {
    record = app::load_setting_cfg(file);
  } catch (const Error&) {
    return 0;
  }
  if (record.isDict() && finite(record)) {
    const auto copy = scratch() / "copy.cfg";
    try {
      app::write_setting_cfg(copy, record);
      check(app::load_setting_cfg(copy) == record, "a written setting.cfg reads back as another record");
    } catch (const Error& error) {
      std::fprintf(stderr, "%s\n", error.what());
      check(false, "a record that loaded cannot be written and read back");
    }
  }
  std::optional<std::string> folder;
  try {
    folder = app::settingdirOf(record);
  } catch (const Error&) {
    return 0;
  }
  const auto xml = scratch() / "setting.xml";
  try {
    launcher::generate_setting_xml(record, xml);
  } catch (const Error&) {
    return 0;
  }
  if (!folder || plainFolderName(*folder)) {
    check(launcher::readWorkDirElement(xml) == folder, "setting.xml does not give back the work folder");
  }
  return 0;
}
