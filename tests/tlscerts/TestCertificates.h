// Certificates that a test makes for itself, into a directory it owns: a CA, and certificates it
// issues for names and addresses, valid now or expired, so that the TLS tests never depend on a
// file committed with a private key in it.
//
// The rule: keys are EC P-256, made fresh by each CertificateAuthority; a certificate's
// subjectAltName lists every name given (addresses as IP entries), its subject is CN=commonName.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace TlsTest {

struct Issued {
   std::string certificate;  // PEM file
   std::string key;          // PEM file
};

struct CertificateRequest {
   std::string commonName;
   std::vector<std::string> names;  // host names and IP addresses it is for
   // Validity, in days from now: from notBefore to notAfter.
   long notBefore = -1;
   long notAfter = 30;
};

class CertificateAuthority {
public:
   // A new CA named `name`, its certificate written to DIR/NAME-ca.pem.
   CertificateAuthority(std::string dir, std::string const& name);
   ~CertificateAuthority();
   CertificateAuthority(CertificateAuthority const&) = delete;
   CertificateAuthority& operator=(CertificateAuthority const&) = delete;

   std::string const& caFile() const { return caFile_; }
   // Writes DIR/FILE.pem and DIR/FILE.key.
   Issued issue(std::string const& file, CertificateRequest const& request) const;

private:
   struct Keys;
   std::string dir_;
   std::string caFile_;
   std::unique_ptr<Keys> keys_;
};

}  // namespace TlsTest
