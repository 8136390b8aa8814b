/*
 * Runs scripts/test-kdc start through a shell and reads its KEY=VALUE lines into values_. Then it
 * points this process's Kerberos environment at the KDC and gets a client ticket with kinit. The
 * destructor stops the KDC only when the script reported a KDC_DIR.
 */
#include "LoopbackKdc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifndef QUINTREL_SOURCE_DIR
// With no source directory given, the script path is taken relative to the working directory.
#define QUINTREL_SOURCE_DIR "."
#endif

namespace quintrel::testing {

bool LoopbackKdc::start() {
    // Returns false before running anything when krb5kdc is not executable on this machine.
    if (::access("/usr/sbin/krb5kdc", X_OK) != 0) return false;
    const std::string command =
        "KDC_WATCH_PID=" + std::to_string(::getpid()) + " " QUINTREL_SOURCE_DIR "/scripts/test-kdc start";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return false;
    char line[1024];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t equals = text.find('=');
        // The key is the text before the first '=', so a value may itself contain '='; a later
        // line with the same key overwrites an earlier one.
        if (equals != std::string::npos) values_[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // A nonzero script exit, or no KDC_DIR line, counts as failure; the keys read with at() below
    // are expected whenever KDC_DIR is present.
    if (::pclose(out) != 0 || values_.count("KDC_DIR") == 0) return false;
    ::setenv("KRB5_CONFIG", values_.at("KRB5_CONFIG").c_str(), 1);
    ::setenv("KRB5CCNAME", ("FILE:" + values_.at("KDC_DIR") + "/client.ccache").c_str(), 1);
    const std::string kinit =
        "kinit -k -t " + values_.at("CLIENT_KEYTAB") + " " + values_.at("CLIENT_PRINCIPAL");
    return std::system(kinit.c_str()) == 0;
}

LoopbackKdc::~LoopbackKdc() {
    if (values_.count("KDC_DIR") == 0) return;
    const std::string command = QUINTREL_SOURCE_DIR "/scripts/test-kdc stop " + values_.at("KDC_DIR");
    [[maybe_unused]] int rc = std::system(command.c_str());
}

}  // namespace quintrel::testing
