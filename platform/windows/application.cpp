#include "platform/windows/application.h"

#include <QApplication>
#include <QByteArray>

#include <cstdlib>

namespace platform::windows {
namespace {

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

QApplication& ensureApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "qorda";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: windows of controls may outlive any owner we could give it.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

bool headless() {
    QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace platform::windows
