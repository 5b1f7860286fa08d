#pragma once
// A throw-away self-signed certificate for 127.0.0.1, for the tests that serve TLS.

#include <string>

namespace cloud {

// Writes a new P-256 key and a certificate for 127.0.0.1, valid for an hour, as PEM files. Fails
// the calling test (a fatal failure) when OpenSSL cannot make or write them.
void writeCertificate(const std::string& certFile, const std::string& keyFile);

}  // namespace cloud
