// The download without any window (SilentMode "YES"): start-up, the run on the program's own
// thread, message 10012 after any result but success.
#pragma once

#include "bulkdown/program/download_startup.h"

namespace bulkdown {

void runSilentDownload(DownloadProgram& program);

}  // namespace bulkdown
