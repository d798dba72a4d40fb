#include "offline/path_identity.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// The path's components with "." and empty ones dropped; ".." kept (it can only be
// undone lexically below a folder that does not exist yet).
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

}  // namespace

PathId PathIdentify(const char* path) {
    PathId id;
    struct stat st;
    if (stat(path, &st) == 0) {
        id.known = id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.mode = st.st_mode;
        return id;
    }
    const std::string p = path;
    const bool absolute = !p.empty() && p[0] == '/';
    std::vector<std::string> parts = Components(p);
    // The longest leading part that exists; everything after it is still to be made.
    for (size_t keep = parts.size(); keep-- > 0;) {
        std::string folder = absolute ? "/" : ".";
        for (size_t i = 0; i < keep; ++i) folder += (i == 0 && absolute ? "" : "/") + parts[i];
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::vector<std::string> below;
        for (size_t i = keep; i < parts.size(); ++i) {
            if (parts[i] == ".." && !below.empty()) below.pop_back();
            else below.push_back(parts[i]);
        }
        id.known = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        for (const std::string& b : below) id.rest += "/" + b;
        return id;
    }
    return id;
}

bool PathSame(const PathId& a, const PathId& b) {
    return a.known && b.known && a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.rest == b.rest;
}
