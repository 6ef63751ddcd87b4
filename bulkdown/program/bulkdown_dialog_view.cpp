#include "bulkdown/program/bulkdown_dialog_view.h"

namespace bulkdown {

// Until the window layer is in, the dialog mode opens nothing.
void runDialogDownload(DownloadProgram& program, int, char**) { releaseProgram(program); }

}  // namespace bulkdown
