#include "collector/collector_program.h"
#include "platform/ui/qt/qt_backend.h"

int main(int argc, char** argv) {
    platform::ui::installQtBackendWhenNeeded();
    return collector::RunCollector({argv + 1, argv + argc});
}
