#include "workbench/frame/menu_bar_window.h"

#include <iostream>

#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/table/cell.h"
#include "core/ui/dialogs.h"
#include "core/ui/style.h"
#include "core/ui/tasks.h"
#include "workbench/assist/batch/batch_window.h"
#include "workbench/assist/code/code_assist_window.h"
#include "workbench/assist/code/sql_assist_window.h"
#include "workbench/assist/models/model_manager_window.h"
#include "workbench/assist/models/tok_file.h"
#include "workbench/assist/normaliser/normaliser_window.h"
#include "workbench/charts/draw_dialog_window.h"
#include "workbench/cleaning/cleaning_window.h"
#include "workbench/cleaning/presets.h"
#include "workbench/cleaning/replay.h"
#include "workbench/database/database_tools_window.h"
#include "workbench/database/pivot_tool_window.h"
#include "workbench/database/query_builder_window.h"
#include "workbench/database/signal_database_window.h"
#include "workbench/filters/filter_tools_window.h"
#include "workbench/frame/help_window.h"
#include "workbench/frame/menu_commands.h"
#include "workbench/frame/presets.h"
#include "workbench/frame/record_viewer.h"
#include "workbench/frame/toolbar_window.h"
#include "workbench/frame/toolbars.h"
#include "workbench/host/tool_windows.h"
#include "workbench/masking/masking_window.h"
#include "workbench/rws/encoding_window.h"
#include "workbench/rws/missing_values.h"
#include "workbench/rws/regression_window.h"
#include "workbench/panel/panel_window.h"
#include "workbench/newadr/detection_window.h"
#include "workbench/psur/drug_pipeline.h"
#include "workbench/psur/psur_window.h"
#include "workbench/signals/signal_dialog_model.h"
#include "workbench/signals/signal_dialog_window.h"
#include "workbench/stattests/two_group_window.h"
#include "workbench/store/store_window.h"
#include "workbench/tables/batch_pivot_window.h"
#include "workbench/tables/file_commands_window.h"
#include "workbench/tables/helpers_dict.h"
#include "workbench/tables/helpers_files.h"
#include "workbench/tables/helpers_mark.h"
#include "workbench/tables/keyword_frequency_window.h"
#include "workbench/tables/pivot_dialog_window.h"
#include "workbench/trend/trend_window.h"
#include "workbench/warning/warning_window.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;

// ------------------------------------------------------------------------------------ registry

void WorkbenchTools::add(const std::string& id, ToolCommand command) {
  registry_.add(id);
  commands_[id] = std::move(command);
}

void WorkbenchTools::add(const std::vector<std::string>& ids, const ToolCommand& command) {
  for (const std::string& id : ids) add(id, command);
}

const ToolCommand* WorkbenchTools::find(std::string_view id) const {
  auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : &it->second;
}

namespace {

std::string modeText(ResultMode mode) { return mode == ResultMode::Psur ? "psur" : kPlainMode; }

std::string entry(std::string_view cascade, std::string_view label) { return menuEntryId(cascade, label); }

}  // namespace

void registerWorkbenchTools(WorkbenchTools& tools) {
  const std::string_view F = kMenuFile, T = kMenuTools, A = kMenuAssist, P = kMenuHelp;

  // 文件
  tools.add(entry(F, "文件转字典"), [](const ToolContext& c) {
    PROGRAM_display_content_in_textbox(c.workspace.root_main_window().interp(), c.state.my_font_ch,
                                       table::Cell::text(dictionaryText(c.table)), toolConsole(c.state.console));
  });
  // The item view is made from the bar's table without adding its separator column to it.
  tools.add(entry(F, "切换视图"),
            [](const ToolContext& c) { c.workspace.PROGRAM_display_df_in_treeview(SMALL_lumoreadT(c.table)); });
  tools.add(entry(F, "退出"), [](const ToolContext&) { ui::endProgram(0); });
  // Files are read and written on a worker; the windows stay responsive meanwhile.
  tools.add(entry(F, "载入文件"), [](const ToolContext& c) { loadFilesInBackground(c.workspace); });
  tools.add(entry(F, "导出文件"), [](const ToolContext& c) { saveWorkbookInBackground(c.workspace, c.table); });
  tools.add(entry(F, "导出文本文件"), [](const ToolContext& c) { saveTextFilesInBackground(c.workspace, c.table); });
  tools.add(menuEntryId(kDeviceToolbar, "导出"),
            [](const ToolContext& c) { saveWorkbookInBackground(c.workspace, c.table); });

  // Database files: the builder, saving, importing, appending, de-duplicating and grouping.
  tools.add(entry(F, "从数据库载入"),
            [](const ToolContext& c) { database::SQL_create_query_gui(c.workspace, c.state, c.table); });
  tools.add(entry(F, "另存为数据库"),
            [](const ToolContext& c) { database::SQL_df_to_sqlite_db_with_gui(c.workspace, c.table); });
  tools.add(entry(F, "批量转为数据库"), [](const ToolContext& c) { database::SQL_excels_to_db(c.workspace, c.state); });
  tools.add(entry(F, "添加到数据库"),
            [](const ToolContext& c) { database::SQL_update_sqlite_db_with_df(c.workspace, c.table); });
  tools.add(entry(F, "数据库去重"),
            [](const ToolContext& c) { database::SQL_database_deduplication_tool(c.workspace, c.state); });
  tools.add(entry(F, "数据库分组透视"), [](const ToolContext& c) { database::openDatabasePivot(c.workspace, c.state); });
  tools.add(entry(kMenuTools, "ROR和PRR计算(db)"),
            [](const ToolContext& c) { database::TOOLS_ROR_from_DB_GUI(c.workspace, c.state, c.table); });

  // 预制清洗: keyword rules read from files, applied to a copy of the bar's table.
  for (const char* mode : {"赋关键词", "加关键词"}) {
    tools.add(entry(kMenuCleaning, std::string("自定义标准清洗（") + mode + "）"), [mode](const ToolContext& c) {
      const std::optional<Table> rules = SMALL_read_and_merge_files(c.state.console);
      if (!rules) return;
      CLEAN_tarnix(c.table, *rules, mode, {}, c.state.console);
      c.workspace.PROGRAM_display_df_in_treeview(c.table);
    });
  }

  // 预制清洗: trails replayed and SOC terms added on a copy of the bar's table; the tool row's
  // cleaning window works on its own copy.
  tools.add(entry(kMenuCleaning, "自定义标准清洗(字典任务)"), [](const ToolContext& c) {
    const std::optional<Table> trail = SMALL_read_and_merge_files(c.state.console);
    if (!trail) return;
    c.workspace.PROGRAM_display_df_in_treeview(CLEAN_replay_operations(c.table, *trail, toolConsole(c.state.console)));
  });
  const auto standard = [](const ToolContext& c, const std::string& key) -> const Table& {
    const Table* found = c.state.standardTable(key);
    if (!found) throw Error("标准库中没有表 '" + key + "'");
    return *found;
  };
  for (const auto& [label, key] : std::vector<std::pair<std::string, std::string>>{
           {"○器械预制-基础清洗-标准库", "器械清洗"},
           {"●药品预制-基础清洗-标准库", "药品清洗"},
           {"● 药品预制-PT标准化清洗-标准库", "药品PT清洗"}}) {
    tools.add(entry(kMenuCleaning, label), [standard, key = key](const ToolContext& c) {
      c.workspace.PROGRAM_display_df_in_treeview(
          CLEAN_replay_operations(c.table, standard(c, key), toolConsole(c.state.console)));
    });
  }
  tools.add(entry(kMenuCleaning, "● 药品预制-赋SOC（PT扩行-关键词法-标准库）"), [standard](const ToolContext& c) {
    c.workspace.PROGRAM_display_df_in_treeview(
        socByKeywords(c.table, standard(c, "药品关键词"), toolConsole(c.state.console)));
  });
  tools.add(entry(kMenuCleaning, "● 药品预制-加SOC（PT扩行-MedDRA法）"), [](const ToolContext& c) {
    c.workspace.PROGRAM_display_df_in_treeview(socByMeddra(c.table, c.state.peizhidir, toolConsole(c.state.console)));
  });
  tools.add(entry(kMenuCleaning, "● 药品预制-加SOC（PT扩行-调用历史知识库）"), [standard](const ToolContext& c) {
    c.workspace.PROGRAM_display_df_in_treeview(
        socByHistory(c.table, standard(c, "药品不良反应名称规整-AI"), toolConsole(c.state.console)));
  });
  tools.add({entry(kMenuCleaning, "以药品定制模式打开（不执行规整）"), entry(kMenuCleaning, "以器械定制模式打开（不执行规整）")},
            [](const ToolContext& c) { c.workspace.PROGRAM_display_df_in_treeview(c.table, "psur"); });
  // PSUR preparation: the pipelines and the drug information on copies, smart import, and the
  // classification dialog on the tab's table (it works on its own copies).
  tools.add(entry(kMenuCleaning, "● 药品预制-药品信息标准化（含厂家-调用历史知识库）"), [standard](const ToolContext& c) {
    c.workspace.PROGRAM_display_df_in_treeview(psur::PSUR_DRUG_merge_dfs(c.table, standard(c, "药品信息库")));
  });
  tools.add(entry(kMenuCleaning, "● 药品预制-药品信息标准化（不含厂家-调用历史知识库）"), [standard](const ToolContext& c) {
    c.workspace.PROGRAM_display_df_in_treeview(psur::PSUR_DRUG_merge_dfs(c.table, standard(c, "药品信息库"), "精简"));
  });
  tools.add(entry(kMenuCleaning, "以药品定制模式打开（执行规整）"),
            [](const ToolContext& c) { psur::openPreparedDrugTable(c.workspace, c.table); });
  tools.add(entry(kMenuCleaning, "以器械定制模式打开（执行规整）"),
            [](const ToolContext& c) { psur::openPreparedDeviceTable(c.workspace, c.table); });
  tools.add(menuEntryId(kToolRow, "智能导入"), [](const ToolContext& c) { psur::PSUR_read_files_and_clean(c.workspace); });
  tools.add(std::vector<std::string>{entry(kMenuCleaning, "○器械预制-表现归类（关键词法）"), menuEntryId(kDeviceToolbar, "故障标记")},
            [](const ToolContext& c) { psur::PSUR_get_guize2(c.workspace, c.table); });
  // New-reaction detection on the copy handed over, and the label check on the tab's own table.
  tools.add(std::vector<std::string>{entry(kMenuRisk, "新的不良反应（集合法）"), menuEntryId(kDrugToolbar, "新ADR检测")},
            [](const ToolContext& c) { newadr::PSUR_get_new_GUI(c.workspace, c.table); });
  tools.add(menuEntryId(kDrugToolbar, "导入说明书"),
            [](const ToolContext& c) { newadr::PSUR_check_adr_in_word(c.workspace, c.table); });
  tools.add(menuEntryId(kToolRow, "数据清洗"),
            [](const ToolContext& c) { CLEAN_table(c.workspace, c.state, c.table); });

  // 预制统计: each result opens with the bar's source table, for drill-down.
  tools.add(presetMenuIds(), [](const ToolContext& c) {
    const PresetResult result = runPresetStatistic(presetStatistic(c.label), c.table);
    c.workspace.PROGRAM_display_df_in_treeview(result.table, modeText(result.mode), c.ori);
  });

  // 统计工具, the toolbars' signal buttons.
  tools.add(signalDialogEntryIds(),
            [](const ToolContext& c) { TOOLS_ROR_from_df_with_gui(c.workspace, c.state, c.table); });
  tools.add(entry(T, "批量透视(df)"), [](const ToolContext& c) { TOOLS_stat_all_gui(c.workspace, c.state, c.table); });
  tools.add(entry(T, "描述性统计(依据原始数据)"),
            [](const ToolContext& c) { c.workspace.PROGRAM_display_df_in_treeview(describeColumns(c.table)); });

  // The trend dialog on a copy; the risk warning on the tab's table (each run works on a copy).
  tools.add(std::vector<std::string>{entry(T, "趋势分析(df)"), menuEntryId(kDeviceToolbar, "趋势分析")},
            [](const ToolContext& c) { trend::TOOLS_trend_analysis_GUI(c.workspace, c.state.my_font_ch, c.table); });
  tools.add(entry(kMenuRisk, "风险预警"),
            [](const ToolContext& c) { warning::PSUR_keti_GUI(c.workspace, c.state, c.table); });

  // 智能辅助
  tools.add(entry(A, "中文分词(df)"), [](const ToolContext& c) { LLM_fenci(c.workspace, c.state, c.table); });
  // The model list and the batch runs; a test answer opens in the record viewer. The default
  // documents' endpoints come from models.cfg in the work folder; a models.cfg that cannot be read
  // stops each of these tools as it opens, in a box over the main window.
  tools.add(entry(A, "大模型API设置"), [](const ToolContext& c) {
    assist::ModelManagerOptions options;
    options.look.fontFamily = c.state.my_font_ch;
    options.console = c.state.console;
    Workspace& workspace = c.workspace;
    options.showAnswer = [&workspace](const std::string& answer) { workspace.showRecord(table::Cell::text(answer)); };
    assist::LLM_edit_xml(workspace.interp(), c.state.csdir / "tok.xml", options);
  });
  tools.add(entry(A, "大模型辅助规整（逐行模式）"),
            [](const ToolContext& c) { assist::LLM_Send_Row(c.workspace, c.table); });
  tools.add(entry(A, "大模型辅助分析（整表模式）"),
            [](const ToolContext& c) { assist::LLM_Send_Form(c.workspace, c.table); });
  // The code and SQL assistants (model-written code runs in each window's own runner).
  tools.add(entry(A, "大模型辅助数据统计"), [](const ToolContext& c) {
    assist::code::LLM_DF_Analyzer(c.workspace, c.state.csdir / "tok.xml", c.table, c.state.my_font_ch);
  });
  tools.add(entry(A, "大模型辅助数据可视化"), [](const ToolContext& c) {
    assist::code::LLM_DF_PLT(c.workspace, c.state.csdir / "tok.xml", c.table, c.state.my_font_ch);
  });
  tools.add(entry(A, "大模型辅助数据库操作"), [](const ToolContext& c) {
    assist::code::LLM_SQL(c.workspace, c.state.csdir / "tok.xml", c.state.my_font_ch);
  });
  // The device report normaliser; its result buttons open the signal and trend dialogs by id.
  tools.add(entry(A, "大模型辅助自动化规整和统计可视化（器械）"), [trend = entry(T, "趋势分析(df)")](const ToolContext& c) {
    assist::normaliser::NormaliserOptions options;
    options.signalToolId = signalDialogEntryIds().front();
    options.trendToolId = trend;
    assist::normaliser::LLM_qixie(c.workspace, c.table, options);
  });

  // 帮助
  tools.add(entry(P, "查看帮助"), [](const ToolContext& c) {
    HELP_show_help(c.workspace.root_main_window().interp(), c.state.my_font_ch);
  });
  tools.add(entry(P, "关于"), [](const ToolContext&) { HELP_show_about(); });

  // The tool row's plotting window, on the copy the row hands over.
  tools.add(menuEntryId(kToolRow, "图形绘制"),
            [](const ToolContext& c) { DRAW_plot_df(c.workspace, c.state, c.table); });

  // The tool row: a copy to pivot, the tab's own table as the results' source.
  tools.add(menuEntryId(kToolRow, "分组透视"), [](const ToolContext& c) {
    TOOLS_create_pivot_tool_gui(c.workspace, c.state, c.table, c.ori);
  });

  // The table store, filters, row selection, table update and masking; each works on the table it
  // is handed (a copy where the row gives one) and never changes the tab's own table.
  tools.add(menuEntryId(kToolRow, "暂存合并"), [](const ToolContext& c) { PROGRAM__temp_save_df(c.workspace, c.table); });
  tools.add(menuEntryId(kToolRow, "数据筛选"), [](const ToolContext& c) { CLEAN_AdvancedFilterDialog(c.workspace, c.table); });
  tools.add(std::vector<std::string>{menuEntryId(kToolRow, "数据脱敏"), entry(kMenuCleaning, "选列脱敏")},
            [](const ToolContext& c) { CLEAN_DataMaskingApp(c.workspace, c.table); });
  tools.add(entry(F, "追加合并表格"), [](const ToolContext& c) { PROGRAM_merge_dataframes(c.workspace, c.table); });
  tools.add(entry(F, "字典筛选"), [](const ToolContext& c) { Small_FilterDataWithGUI(c.workspace, c.table); });
  tools.add(entry(F, "更新表格"), [](const ToolContext& c) { updateTableFromWorkbook(c.workspace, c.table); });
  tools.add(entry(kMenuCleaning, "脱敏恢复"), [](const ToolContext& c) { CLEAN_restore_data(c.workspace, c.table); });
  tools.add(entry(kMenuCleaning, "医疗器械报告一键脱敏"), [](const ToolContext& c) {
    CLEAN_data_masking_qixie(c.workspace, c.table, platform::programFolder());
  });
  tools.add(entry(kMenuCleaning, "行选择"), [](const ToolContext& c) { CLEAN_select_rows_interactively(c.workspace, c.table); });

  // Real-world-study tools: encoding (a copy; the encoded table opens as a tab once the window is
  // closed), the missing-value summary drilling into the tab's own table, regression on a copy.
  tools.add(entry(kMenuCleaning, "数据编码"), [](const ToolContext& c) {
    Workspace* workspace = &c.workspace;
    rws::RWS_data_encoding_gui(c.workspace, c.table,
                               [workspace](const Table& encoded) { workspace->PROGRAM_display_df_in_treeview(encoded); });
  });
  tools.add(entry(kMenuCleaning, "检测每列空值"), [](const ToolContext& c) {
    c.workspace.PROGRAM_display_df_in_treeview(rws::RWS_summarize_missing_values(c.table), kPlainMode, c.table);
  });
  tools.add(entry(T, "多因素回归(依据编码的数据)"),
            [](const ToolContext& c) { rws::RWS_MultiFactorRegressionGUI(c.workspace, c.table); });
  // The visualization panel: the tool row's column chooser and the toolbars' "图" buttons, each on
  // the copy its button hands over; and the two-group tests on a copy of the tab's table.
  tools.add(menuEntryId(kToolRow, "可视面板"),
            [](const ToolContext& c) { DRAW_show_analysis_gui(c.workspace, c.state, c.table); });
  for (const std::vector<ToolbarButton>* set : {&drugToolbarButtonSet(), &deviceToolbarButtonSet()}) {
    for (const ToolbarButton& button : *set) {
      if (button.action != ToolbarAction::Panel) continue;
      tools.add(button.id, [columns = button.panelColumns](const ToolContext& c) {
        DRAW_show_analysis(c.workspace, c.state, c.table, columns.at(0), columns.at(1), columns.at(2));
      });
    }
  }
  tools.add(entry(T, "卡方检验(依据统计表)"),
            [](const ToolContext& c) { TOOLS_drug_reaction_CH2_create_gui(c.workspace, c.state, c.table); });
  tools.add(entry(T, "秩和检验(依据统计表)"),
            [](const ToolContext& c) { TOOLS_rank_sum_test(c.workspace, c.state, c.table); });

  // The report toolbars' pivots and count buttons, on the tab's table with the tab's source table.
  tools.add(toolbarPivotIds(), [](const ToolContext& c) {
    const PresetResult result = runToolbarPivot(toolbarButton(c.id), c.table, c.chosenColumn);
    c.workspace.PROGRAM_display_df_in_treeview(result.table, modeText(result.mode), c.ori);
  });
}

void runTool(const WorkbenchTools& tools, const std::string& id, const std::string& label, HandOver handOver,
             Workspace& workspace, WorkbenchState& state, Table& table, const Table& ori,
             const std::string& chosenColumn) {
  std::ostream& console = toolConsole(state.console);
  try {
    const ToolCommand* command = tools.find(id);
    if (!command) throw std::runtime_error("没有这个工具");
    Table copy;
    if (handOver == HandOver::Copy) copy = table;
    Table& handed = handOver == HandOver::Copy ? copy : table;
    (*command)(ToolContext{workspace, state, workspace.root_main_window(), handed, ori, id, label, chosenColumn});
  } catch (const std::exception& failure) {
    reportCommandFailure(console, label, failure);
  }
}

// ------------------------------------------------------------------------------------ menu bar

namespace {

// What the entries of one bar keep: the bar's table and its source table.
struct BarValues {
  Table table;
  Table ori;
};

}  // namespace

ui::Menu SETTING_create_menu(Workspace& workspace, WorkbenchState& state, std::shared_ptr<const WorkbenchTools> tools,
                             const MenuRequest& data) {
  const ui::Widget& windows = data.windows;
  auto values = std::make_shared<BarValues>(BarValues{data.ori_owercount_lumoread, data.ori});

  MenuBarRequest request;
  request.columns = values->table.names();
  request.standardTables = loadedStandardTables(state.biaozhun);

  const ui::StyleColors colors = ui::SETTING_style_UI(windows, state.my_font_ch);
  const ui::Options look = {{"-background", colors.frame_color},
                            {"-foreground", colors.text_color},
                            {"-activebackground", colors.button_color},
                            {"-activeforeground", "white"}};
  ui::Options barOptions = look;
  barOptions.push_back({"-borderwidth", 0});
  barOptions.push_back({"-relief", "flat"});
  barOptions.push_back({"-tearoff", 0});
  ui::Menu bar = ui::Menu::barOf(windows, barOptions);

  ui::Options cascadeOptions = look;
  cascadeOptions.push_back({"-tearoff", 0});
  for (const MenuCascade& cascade : composeMenuBar(request, tools->registry())) {
    ui::Menu menu = ui::Menu::create(bar, cascadeOptions);
    bar.addCascade(cascade.label, menu);
    for (const MenuEntry& one : cascade.entries) {
      if (one.separator) {
        menu.addSeparator();
        continue;
      }
      menu.addCommand(one.label, [&workspace, &state, tools, values, one] {
        runTool(*tools, one.id, one.label, one.handOver, workspace, state, values->table, values->ori);
      });
    }
  }
  return bar;
}

void installWorkbenchTools(Workspace& workspace, WorkbenchState& state, std::shared_ptr<const WorkbenchTools> tools) {
  workspace.setMenuBuilder([&workspace, &state, tools](const MenuRequest& request) {
    SETTING_create_menu(workspace, state, tools, request);
  });
  workspace.setTabToolsBuilder(
      [&workspace, &state, tools](TableTab& tab) { buildTabTools(workspace, state, tools, tab); });
  // The search bar's "存" opens the store window on its copy of the tab's table.
  workspace.setTableStore([&workspace](const Table& table) { PROGRAM__temp_save_df(workspace, table); });
  // A tool opening another tool (a result's button) runs it as the menu bar does, on a copy.
  workspace.setPanelOpener([&workspace, &state](const Table& table, const std::string& group, const std::string& pivot,
                                                const std::string& date) {
    DRAW_show_analysis(workspace, state, table, group, pivot, date);
  });
  workspace.setToolOpener([&workspace, &state, tools](const std::string& id, const Table& table, const Table& ori) {
    if (!tools->find(id)) return false;
    Table handed = table;
    runTool(*tools, id, id.substr(id.find('/') + 1), HandOver::Copy, workspace, state, handed, ori);
    return true;
  }, [tools](const std::string& id) { return tools->find(id) != nullptr; });
}

}  // namespace veltora::workbench
