// The masking tools as the user starts them: the window "数据脱敏工具" (columns to mask, the option
// of related-value replacement and name removal, the name lists of `maskname.xml` in the work
// folder), the one-click device-report masking and the restore from a key file.
//
// The masking bar is redrawn at most every 100 ms (idle tasks only, no input is handled during a
// run). A run works on a copy of the window's table and keeps the masked table once the pseudonyms
// are made; the workbook and its key file are written together (masking_engine.h). Every failure
// shows "错误" besides its console line; no success box follows a failure. GUI thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/masking/masking_engine.h"

namespace veltora::workbench {

inline constexpr std::string_view kMaskOptionNone = "无";
inline constexpr std::string_view kMaskOptionRelated = "去除非选中列中的选中列信息";
inline constexpr std::string_view kMaskOptionNames = "去除非选中列中的选中列信息和医患信息";

struct MaskingWindow {
  Host* host = nullptr;
  table::Table data;  // the working table; a run replaces it with the masked table
  MaskingKeys mapping_keys;

  ui::Toplevel root;
  ui::Widget frame;
  ui::Treeview tree;
  ui::Progressbar progress;
  ui::Combobox extra_options;
  ui::Widget surnames_frame, keywords_frame, btn_reset, btn_mask;
  ui::Widget surnames_text, keywords_text;

  std::filesystem::path maskNameFile() const;
  void update_treeview();
  void toggle_extra_fields();
  bool extraFieldsShown() const;
  void mask_data();
  void init_surnames_and_keywords();
  void create_default_maskname_xml();
  void update_text_fields_from_xml();
  void save_config();
  void reset_to_default();

 private:
  // Sets the bar, redrawing at most every 100 ms (always at 100).
  void showProgress(double percent);
  std::chrono::steady_clock::time_point lastRedraw_{};
};

// `df` is the caller's copy; the window copies it again and turns 报告编码 into text (missing cells
// stay missing).
std::shared_ptr<MaskingWindow> CLEAN_DataMaskingApp(Host& host, const table::Table& df);

// "医疗器械报告一键脱敏" on a copy of a tab's table; the lists come from `maskname.xml` in
// `programFolder`, else the built-in ones.
void CLEAN_data_masking_qixie(Host& host, const table::Table& df, const std::filesystem::path& programFolder);

// "脱敏恢复": asks for a key file and opens the restored copy of `data` as a tab.
void CLEAN_restore_data(Host& host, const table::Table& data);

}  // namespace veltora::workbench
