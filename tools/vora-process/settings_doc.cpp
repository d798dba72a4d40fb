// The settings file keys from the parameter table:
//   settings-doc man-keys     the KEYS section of vora-settings(5)
//   settings-doc man FILE.5   that section put into the page in place (between its markers,
//                             or before RELOADING the first time)
//   settings-doc markdown     a Markdown table
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "files/settings_keys.h"

namespace {

std::string Manual() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    if (!f) return "";
    SettingsKeysWriteManual(f);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

int Splice(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    std::string page = read.str();
    const std::string begin = SETTINGS_KEYS_MANUAL_BEGIN, end = std::string(SETTINGS_KEYS_MANUAL_END) + "\n";
    size_t a = page.find(begin), b = page.find(end);
    if (a != std::string::npos && b != std::string::npos && b > a) {
        page.replace(a, b + end.size() - a, Manual());
    } else if ((a = page.find(".SH RELOADING\n")) != std::string::npos) {
        page.insert(a, Manual());
    } else {
        std::fprintf(stderr, "settings-doc: %s: no KEYS markers and no RELOADING section\n", path);
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << page;
    return out.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "man-keys") == 0) std::fputs(Manual().c_str(), stdout);
    else if (argc == 3 && std::strcmp(argv[1], "man") == 0) return Splice(argv[2]);
    else if (argc == 2 && std::strcmp(argv[1], "markdown") == 0) SettingsKeysWriteMarkdown(stdout);
    else {
        std::fputs("usage: settings-doc man-keys | man FILE.5 | markdown\n", stderr);
        return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
