#pragma once

// Certificates and keys made by the openssl program, for the tests of the
// certificate stores. A failing openssl run is a test failure that shows
// openssl's own error output.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvtest {

inline void Openssl(std::vector<std::string> args)
{
    args.insert(args.begin(), "openssl");
    const ProcessResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// An X.509 certificate over a new P-256 key, both PEM, the key unprotected.
// Self-signed unless extra names the issuer (-CA, -CAkey); extra may also
// add extensions (-addext).
inline void MakeEcCertificate(const std::string& certOut, const std::string& keyOut, const std::string& subject,
                              int days, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args = {"req",    "-x509",    "-newkey",
                                     "ec",     "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                     "-nodes", "-keyout",  keyOut,
                                     "-out",   certOut,    "-subj",
                                     subject,  "-days",    std::to_string(days)};
    args.insert(args.end(), extra.begin(), extra.end());
    Openssl(std::move(args));
}

// The certificate and its key in one PKCS#12 file protected by password.
inline void ExportPkcs12(const std::string& cert, const std::string& key, const std::string& out,
                         const std::string& password)
{
    Openssl({"pkcs12", "-export", "-in", cert, "-inkey", key, "-out", out, "-passout", "pass:" + password});
}

} // namespace kvtest
