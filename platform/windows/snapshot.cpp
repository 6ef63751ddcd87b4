/*
 * Writes a PNG picture of a widget into the snapshot folder. A free numbered name is first claimed
 * by exclusive creation, so concurrent windows and processes never pick the same file; the grabbed
 * pixmap then overwrites that empty file.
 */
#include "platform/windows/snapshot.h"

#include "platform/ui/ui.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::windows {
namespace {

// A file name no other window or process has: claimed by creating it exclusively.
std::optional<std::string> claimName(const std::string& folder, std::string_view name) {
    ::mkdir(folder.c_str(), 0777);
    for (int n = 1; n < 100000; ++n) {
        std::string path = folder + "/" + std::string(name) + "-" + std::to_string(n) + ".png";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Any error other than an existing name, such as a missing folder or no permission, gives
        // up instead of trying further numbers.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> writeSnapshot(QWidget& window, std::string_view name) {
    std::optional<std::string> folder = ui::snapshotFolder();
    if (!folder) return std::nullopt;
    std::optional<std::string> path = claimName(*folder, name);
    if (!path) return std::nullopt;
    window.ensurePolished();
    // A failed save removes the claimed empty file, so it does not keep its number taken.
    if (!window.grab().save(QString::fromStdString(*path), "PNG")) {
        ::unlink(path->c_str());
        return std::nullopt;
    }
    return path;
}

}  // namespace platform::windows
