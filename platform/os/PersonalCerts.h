#pragma once

#include "os/Backend.h"

#include <string>
#include <vector>

// The user's personal certificates: the store "MY" of os/CertStores.h (one
// folder of PEM files under the product root) read together with their
// private keys. A certificate's key is
// - a private-key block in the certificate's own file,
// - or the file <name>.key beside <name>.pem (PEM or DER),
// - or, for a key protected by a password, <name>.p12 / <name>.pfx beside
//   it (PKCS#12; it belongs to the first certificate of the file).
// An unprotected key belongs to the certificate whose public key it matches.
namespace kvos {

enum class PrivateKeyState
{
    None,       // no key belongs to the certificate
    Present,    // a matching key, or a protected one
    Unreadable, // a key file is there but cannot be read
};

struct PersonalCertificate
{
    std::string der;  // the certificate's encoded bytes
    std::string file; // the file that holds it
    PrivateKeyState key = PrivateKeyState::None;
    std::string keyFile; // where its key is, when it has one
    int keyError = 0;    // errno or the TLS library's code when unreadable
};

// Every certificate of the store in store order (files by name, then the
// certificates of a file in file order), each with its key state.
KVOS_API std::vector<PersonalCertificate> PersonalCertificates(const std::string& store = "MY");

// As PersonalCertificates, but tells a store that cannot be opened from an
// empty one: false, with the errno in error, when the store's name is not
// valid (EINVAL) or its folder exists but cannot be read (not a folder, no
// access). A store whose folder does not exist yet is empty, not a failure.
KVOS_API bool OpenPersonalCertificates(const std::string& store, std::vector<PersonalCertificate>& out, int& error);

} // namespace kvos
