#pragma once

#include "os/Backend.h"

#include <string>
#include <vector>

// The system certificate stores ("CA", "ROOT", "MY", any other name too):
// one folder of PEM files per store under <product root>/certstores/<NAME>.
// "ROOT" also holds the system's trusted bundle (/etc/ssl/certs), read-only.
namespace kvos {

// Every certificate of the store as DER bytes: the store folder's files in
// name order (each file may hold several PEM certificates), then for "ROOT"
// the system bundle. Blocks that are not valid Base64 are skipped.
KVOS_API std::vector<std::string> CertStoreCertificates(const std::string& store);

// Adds a certificate (DER, or PEM text) to the store's folder as
// <SHA-1 thumbprint in upper-case hex>.pem. False (errno set) when it cannot
// be written or the bytes hold no certificate.
KVOS_API bool CertStoreAdd(const std::string& store, const std::string& certificate);

// Removes the certificate with that DER form from the store's folder (the
// system bundle is never changed). False when it was not there.
KVOS_API bool CertStoreRemove(const std::string& store, const std::string& der);

// The store's folder; it need not exist yet. Store names other than letters,
// digits, "-" and "_" are refused (empty result).
KVOS_API std::string CertStoreFolder(const std::string& store);

// The system bundle that "ROOT" includes: KORVEL_SYSTEM_CERTS when set (a
// file or folder; empty to include none), else /etc/ssl/certs.
KVOS_API std::string SystemCertificatePath();

} // namespace kvos
