// The download program's dialog mode.
#pragma once

#include "bulkdown/program/download_startup.h"

namespace bulkdown {

void runDialogDownload(DownloadProgram& program, int argc, char** argv);

}  // namespace bulkdown
