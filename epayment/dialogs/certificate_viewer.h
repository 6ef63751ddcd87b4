// viewCertificate: the server certificate in the desktop's certificate viewer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace epayment::dialogs {

// Writes the DER certificate to a new file "vlmsccsp*.cer" in the "LogDir" folder and starts the
// viewer on it (gcr-viewer when it is on PATH, else xdg-open), without waiting. The file is kept
// for the viewer and deleted at the next view, as is a file whose viewer did not start. The path
// of the file handed to the viewer, or empty.
std::string viewCertificate(const std::vector<uint8_t>& der);

// The viewer's command line for `file`.
std::string certificateViewerCommand(const std::string& file);

}  // namespace epayment::dialogs
