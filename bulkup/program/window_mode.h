// The window mode of the upload program: the progress window runs as a modal dialog until it ends.
#pragma once

#include "bulkup/program/upload_program.h"

namespace bulkup {

void runWindowMode(UploadProgram& program, int argc, char** argv);

}  // namespace bulkup
