/*
 * Works out where each input's output goes and whether it may be written there, before a batch
 * starts. BatchPlanFiles names the outputs through BatchPlanOutput, finds clashes and marks files
 * to skip; BatchPlanRefuseExisting and BatchPlanMakeFolders then go through the list it filled and
 * pass over the skipped ones. Only BatchPlanMakeFolders changes the disk, so it belongs after the
 * checks. Mind the return values: BatchPlanFiles gives an exit status, the others 1 for success
 * and 0 for failure.
 */
#include "batch_plan.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>

#include "cli/cli_conventions.h"

namespace {

bool HasSuffix(const char* path, const char* suffix) {
    const size_t n = std::strlen(path), m = std::strlen(suffix);
    // n must be greater than m, so a path that is nothing but the suffix does not match; upper and
    // lower case are the same.
    return n > m && strcasecmp(path + n - m, suffix) == 0;
}

std::string FolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // Gives a folder that can be opened, without a slash at its end: "x.wav" gives ".", "/x.wav"
    // gives "/" and "a/b/x.wav" gives "a/b".
    if (!slash) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// The real path of a folder, or "" (errno set).
std::string RealFolder(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) return "";
    std::string r = real;
    std::free(real);
    return r;
}

// mkdir -p; 1 or 0 with errno set.
int MakeFolder(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 1;
        errno = ENOTDIR;
        return 0;
    }
    // Parents come first: "a/b/c" asks for "a/b", which asks for "a". The recursion stops at a
    // folder that exists or a name with no further parent.
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolder(path.substr(0, slash))) return 0;
    // EEXIST is success because another process may have made the folder since the stat above.
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace

int BatchPlanOutput(const Options& o, const char* in, std::string* out, char* text, size_t n) {
    const char* slash = std::strrchr(in, '/');
    std::string stem = slash ? slash + 1 : in;
    const size_t dot = stem.rfind('.');
    // Only the last extension goes, so "a.b.wav" becomes "a.b"; a name whose only dot comes first
    // is kept whole.
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    const char* format = o.format ? o.format : HasSuffix(in, ".flac") ? "flac" : "wav";
    std::string below;
    if (o.keepTree) {
        // Compared by real paths, so that "./a/x.wav" and links into ROOT find their place.
        static std::unordered_map<std::string, std::string> realFolders;  // many inputs share a folder
        // Kept between calls, like the map, so the first ROOT resolved holds for the whole
        // process.
        static std::string root;
        if (root.empty() && (root = RealFolder(o.keepTree)).empty()) {
            std::snprintf(text, n, "%s: %s", o.keepTree, std::strerror(errno));
            return 0;
        }
        const std::string folder = FolderOf(in);
        auto known = realFolders.find(folder);
        if (known == realFolders.end()) known = realFolders.emplace(folder, RealFolder(folder)).first;
        const std::string& real = known->second;
        // The slash at the end keeps "/music/rockabilly" from passing as below "/music/rock". With
        // root "/music", an input in "/music/a/b" gets "a/b/" as its part below.
        const std::string prefix = root == "/" ? "/" : root + "/";
        if (real == root) {
            below.clear();
        } else if (!real.empty() && real.compare(0, prefix.size(), prefix) == 0) {
            below = real.substr(prefix.size()) + "/";
        } else {
            std::snprintf(text, n, "%s: not below --keep-tree %s", in, o.keepTree);
            return 0;
        }
    }
    *out = std::string(o.outDir) + "/" + below + stem + "." + format;
    return 1;
}

int BatchPlanFiles(const Options& o, std::vector<BatchFile>* files, char* text, size_t n) {
    struct stat st;
    // A missing folder is no error yet; BatchPlanMakeFolders makes it later.
    if (stat(o.outDir, &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::snprintf(text, n, "%s: not a directory", o.outDir);
        return CLI_EXIT_FAILED;
    }
    std::unordered_map<std::string, size_t> byOutput;
    for (const char* in : o.inputs) {
        BatchFile f;
        f.input = in;
        if (!BatchPlanOutput(o, in, &f.output, text, n)) return CLI_EXIT_FAILED;
        // The value is the index this file is about to get in files, so a clash can name the
        // earlier input. Without --keep-tree, a/x.wav and b/x.wav clash at DIR/x.wav.
        const auto [at, added] = byOutput.emplace(f.output, files->size());
        if (!added) {
            std::snprintf(text, n, "%s: more than one input would be written there (%s and %s)%s", f.output.c_str(),
                          (*files)[at->second].input.c_str(), in,
                          o.keepTree ? "" : "; --keep-tree ROOT keeps their folders apart");
            return CLI_EXIT_USAGE;
        }
        if (stat(f.output.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                std::snprintf(text, n, "%s: exists and is not a regular file", f.output.c_str());
                return CLI_EXIT_FAILED;
            }
            if (o.skipExisting) f.state = BATCH_SKIPPED;
        }
        files->push_back(std::move(f));
    }
    return CLI_EXIT_OK;
}

int BatchPlanRefuseExisting(const Options& o, const std::vector<BatchFile>& files, char* text, size_t n) {
    if (o.overwrite) return 1;
    struct stat st;
    for (const BatchFile& f : files) {
        if (f.state != BATCH_SKIPPED && stat(f.output.c_str(), &st) == 0) {
            std::snprintf(text, n,
                          "%s: exists and was not made by this run; --overwrite replaces it, --skip-existing leaves it",
                          f.output.c_str());
            return 0;
        }
    }
    return 1;
}

int BatchPlanMakeFolders(const Options& o, const std::vector<BatchFile>& files, char* text, size_t n) {
    std::set<std::string> made;
    if (!MakeFolder(o.outDir)) {
        std::snprintf(text, n, "%s: cannot make the folder: %s", o.outDir, std::strerror(errno));
        return 0;
    }
    for (const BatchFile& f : files) {
        if (f.state == BATCH_SKIPPED) continue;
        const std::string folder = FolderOf(f.output.c_str());
        // Outputs often share a folder, and each one is made only once.
        if (!made.insert(folder).second) continue;
        if (!MakeFolder(folder)) {
            std::snprintf(text, n, "%s: cannot make the folder: %s", folder.c_str(), std::strerror(errno));
            return 0;
        }
    }
    return 1;
}
