// A small tmpfs for disk-full cases, mounted by the test itself and removed again. Only
// root may mount; elsewhere the test is skipped.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class SmallDisk {
public:
    // kib: the size of the file system; tmpfs counts whole pages of 4 KiB.
    explicit SmallDisk(unsigned kib) {
        char pattern[] = "/tmp/vora-small-disk-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        mounted_ = geteuid() == 0 && mount("vora-test", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT_SMALL_DISK(disk) \
    if (!(disk).Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs"
