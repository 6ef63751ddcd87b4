// Writes to $QORDA_PROBE_OUT what it was started with: its arguments after the program name, each
// followed by a NUL, then a line "fds:" with the numbers of its open descriptors above 2. The file
// appears complete (written aside, then renamed).
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("QORDA_PROBE_OUT");
    if (!out) return 2;
    std::string text;
    for (int i = 1; i < argc; ++i) {
        text += argv[i];
        text += '\0';
    }
    text += "fds:";
    if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] == '.' || fd <= 2 || fd == own) continue;
            text += ' ';
            text += entry->d_name;
        }
        closedir(dir);
    }
    std::string temp = std::string(out) + ".part";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return 3;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return std::rename(temp.c_str(), out) == 0 ? 0 : 4;
}
