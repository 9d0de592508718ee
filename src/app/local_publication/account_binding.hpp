// AccountBinding: the account under which a capture is published, saved with every publication.
#pragma once

#include <string>

namespace morvel {

struct AccountBinding {
    std::string service;    // address of the collaboration service
    std::string issuer;     // identity issuer of the signed-in account
    std::string subject;    // the account's subject at that issuer
    std::string principal;  // the account's principal id on the service (a ResourceId)

    friend bool operator==(const AccountBinding&, const AccountBinding&) = default;
};

}  // namespace morvel
