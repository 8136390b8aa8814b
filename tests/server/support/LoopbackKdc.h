// A Kerberos KDC on loopback for a test, through scripts/test-kdc: the realm QUINTREL with hive/localhost
// (service keytab) and quser/localhost (client keytab). The test process's KRB5_CONFIG and KRB5CCNAME point
// at it and the client principal holds a ticket-granting ticket once start() returns true.
#pragma once

#include <map>
#include <string>

namespace quintrel::testing {

class LoopbackKdc {
  public:
    // False when this machine has no KDC programs or the KDC did not come up.
    bool start();
    ~LoopbackKdc();
    // KDC_DIR, KRB5_CONFIG, SERVICE_KEYTAB, SERVICE_PRINCIPAL, CLIENT_KEYTAB, CLIENT_PRINCIPAL, ...
    const std::string& operator[](const std::string& key) const { return values_.at(key); }

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace quintrel::testing
