// The launcher tests work in the temporary program and home folders of the start-up tests.
#pragma once

#include "tests/core/app/program_folder_fixture.h"

namespace veltora::launcher {

namespace fs = std::filesystem;

using app::readText;
using app::u8;
using app::writeText;
using LauncherTest = app::ProgramFolderTest;

}  // namespace veltora::launcher
