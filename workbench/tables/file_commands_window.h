// The file commands of the workbench's windows — "载入文件", "导出文件" and "导出文本文件" — with
// their reading and writing on a worker (Host::runOnWorker): the dialogs are asked on the GUI
// thread, the files are read or written on the worker with the progress bar moving, and the
// result (a new tab, the success box) or the failure (console line and error box "错误") comes
// back to the GUI thread. The texts are those of the synchronous commands (helpers_files.h).
//
// GUI thread only; each returns at once.
#pragma once

#include "core/table/table.h"
#include "workbench/host/host.h"

namespace veltora::workbench {

// "载入文件": the chosen files, read and merged, open as a new tab.
void loadFilesInBackground(Host& host);

// "导出文件": `data` written to the chosen workbook.
void saveWorkbookInBackground(Host& host, const table::Table& data);

// "导出文本文件": one text file per row of `data` in the chosen folder.
void saveTextFilesInBackground(Host& host, const table::Table& data);

}  // namespace veltora::workbench
