#include "name_check.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "offline/path_identity.h"

namespace {

using Key = std::tuple<bool, dev_t, ino_t, std::string>;

}  // namespace

int NameCheckClashes(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs, char* text,
                     unsigned long n) {
    // Sorted by identity, so that a batch of many thousand files is checked in n log n.
    std::map<Key, const NamedFile*> read;
    for (const NamedFile& f : inputs) {
        const PathId id = PathIdentify(f.path);
        if (id.known) read.emplace(Key{id.exists, id.device, id.inode, id.rest}, &f);
    }
    std::map<Key, const NamedFile*> written;
    for (const NamedFile& f : outputs) {
        const PathId id = PathIdentify(f.path);
        if (!id.known) continue;
        // Renaming over a device, a folder or a FIFO would replace the node itself.
        if (id.exists && !S_ISREG(id.mode)) {
            std::snprintf(text, n, "%s: exists and is not a regular file", f.path);
            return 0;
        }
        const Key key{id.exists, id.device, id.inode, id.rest};
        if (const auto r = read.find(key); r != read.end()) {
            std::snprintf(text, n, "%s: is the %s; name another %s", f.path, r->second->role, f.role);
            return 0;
        }
        const auto [at, added] = written.emplace(key, &f);
        if (!added) {
            std::snprintf(text, n, "%s: named for the %s and another %s (%s)", f.path, at->second->role, f.role,
                          at->second->path);
            return 0;
        }
    }
    return 1;
}
