// Rootplant /FILE:<certfile> [/BATCH] [/CONTROLPANEL [/LANGUAGEOFFSET:<n>] [/REGSCHANNEL]] [/LOGFILE:<logfile>]
//
// The program splits its command line itself. Started through the platform's process start, the
// whole line after the program arrives as one argument; started from a shell, the arguments are
// joined with single blanks to form that line (quote a path with blanks in double quotes that
// reach the program, e.g. '"/FILE:/my certs/ca.cer"').
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/ui/qt/qt_backend.h"
#include "rootplant/rootplant.h"

int main(int argc, char** argv) {
    // The control panel's message boxes are windows; the console run never starts Qt.
    platform::ui::installQtBackendWhenNeeded();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return rootplant::runRootplant(argc > 0 ? argv[0] : "rootplant", commandLine, stdout, std::cin);
}
