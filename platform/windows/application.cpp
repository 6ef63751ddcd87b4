#include "platform/windows/application.h"

#include <QApplication>
#include <QByteArray>

#include <cstdlib>

namespace platform::windows {
namespace {

QtMessageHandler qtHandler = nullptr;

// The offscreen platform says on every window shown that it cannot pass size hints on; that is
// noise in the output of a program run without a screen.
void withoutOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (qtHandler) qtHandler(type, context, message);
}

}  // namespace

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

QApplication& ensureApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "qorda";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: windows of controls may outlive any owner we could give it.
    static QApplication* application = new QApplication(argc, argv);
    if (headless()) qtHandler = qInstallMessageHandler(withoutOffscreenNoise);
    return *application;
}

bool headless() {
    QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace platform::windows

// Fontconfig keeps caches for the life of the process that the leak checker of sanitizer builds
// reports at exit; they are the system library's, not ours.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ... and says nothing of them, so that the program's own error output stays as it is.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
