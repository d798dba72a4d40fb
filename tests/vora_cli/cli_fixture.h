// What the command-line tests share: shell commands in a scratch directory, with standard
// output and standard error kept apart.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/test_dir.h"

namespace vora_cli_test {

struct Shell {
    int status;       // exit status; 128 + N when ended by signal N
    std::string out;  // standard output
    std::string err;  // standard error
};

class Cli : public ScratchDirectory {
protected:
    std::string P(const std::string& name) const { return Path(name); }
    std::string Q(const std::string& name) const { return "'" + Path(name) + "'"; }

    // command runs under sh in the scratch directory.
    Shell Sh(const std::string& command) {
        const std::string errPath = Path(".stderr");
        FILE* p = popen(("cd '" + dir_ + "' && { " + command + "\n} 2>'" + errPath + "'").c_str(), "r");
        Shell r{-1, "", ""};
        if (!p) return r;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
        const int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.err = Read(".stderr");
        std::remove(errPath.c_str());
        return r;
    }
    Shell Vora(const std::string& args) { return Sh(std::string(VORA_PROCESS_BIN) + " " + args); }
    std::string Bin() const { return VORA_PROCESS_BIN; }

    // Material by sox: `effects` after -n, 16-bit stereo at the rate.
    void Sox(const std::string& name, int rate, const std::string& effects) {
        const Shell r = Sh("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 " + Q(name) + " " + effects);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The samples of a sound file as 16-bit frames (empty when it cannot be read).
    std::vector<short> Samples(const std::string& name) {
        SF_INFO info{};
        SNDFILE* f = sf_open(P(name).c_str(), SFM_READ, &info);
        std::vector<short> s;
        if (!f) return s;
        s.resize(static_cast<size_t>(info.frames * info.channels));
        if (sf_readf_short(f, s.data(), info.frames) != info.frames) s.clear();
        sf_close(f);
        return s;
    }
};

}  // namespace vora_cli_test
