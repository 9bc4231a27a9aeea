/*
 * Makes X.509 certificates and keys with OpenSSL and writes them as PEM files. The constructor
 * makes a self-signed root and keeps its key and certificate in memory; issue() then signs a fresh
 * key's certificate with them and keeps nothing but the files it wrote. Both go through
 * makeCertificate, which signs last, after every field is set. Any OpenSSL or file failure that is
 * checked becomes a std::runtime_error naming the call.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

namespace TlsTest {

namespace {

void check(bool ok, char const* what) {
   if (!ok) throw std::runtime_error(std::string("making a test certificate: ") + what);
}

EVP_PKEY* newKey() {
   EVP_PKEY* k = EVP_EC_gen("P-256");
   check(k != nullptr, "EVP_EC_gen");
   return k;
}

// The context names issuer and subject so that values such as "hash" can be worked out from the
// certificate. X509_add_ext stores a copy, so the extension made here is freed.
void addExtension(X509* cert, X509* issuer, int nid, std::string const& value) {
   X509V3_CTX ctx;
   X509V3_set_ctx_nodb(&ctx);
   X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
   X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
   check(ext != nullptr, "X509V3_EXT_conf_nid");
   X509_add_ext(cert, ext, -1);
   X509_EXTENSION_free(ext);
}

bool isAddress(std::string const& name) {
   return name.find_first_not_of("0123456789.") == std::string::npos || name.find(':') != std::string::npos;
}

// A certificate for `key`, signed by `signer` (itself when `issuer` is null).
X509* makeCertificate(EVP_PKEY* key, std::string const& commonName, X509* issuer,
                      EVP_PKEY* signer, long notBefore, long notAfter, bool ca,
                      std::vector<std::string> const& names) {
   // Counts over all authorities in the process, so two certificates of one issuer never share a
   // serial number.
   static long serial = 1;
   X509* cert = X509_new();
   check(cert != nullptr, "X509_new");
   // The field counts from zero, so 2 means version 3, which extensions require.
   X509_set_version(cert, 2);
   ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
   // Days become seconds from now: -1 is a day ago, and a negative notAfter gives a certificate
   // that has already expired.
   X509_gmtime_adj(X509_getm_notBefore(cert), notBefore * 86400);
   X509_gmtime_adj(X509_getm_notAfter(cert), notAfter * 86400);
   X509_set_pubkey(cert, key);
   X509_NAME* name = X509_get_subject_name(cert);
   X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                              reinterpret_cast<unsigned char const*>(commonName.c_str()), -1, -1, 0);
   X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
   X509* const by = issuer ? issuer : cert;
   addExtension(cert, by, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
   addExtension(cert, by, NID_key_usage,
                ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
   // Hashes the public key, which therefore has to be set before this.
   addExtension(cert, by, NID_subject_key_identifier, "hash");
   // Both usages, so that one certificate can serve either end of a connection.
   if (!ca) addExtension(cert, by, NID_ext_key_usage, "serverAuth,clientAuth");
   std::string alt;
   for (std::string const& n : names) {
      if (!alt.empty()) alt.push_back(',');
      alt.append(isAddress(n) ? "IP:" : "DNS:");
      alt.append(n);
   }
   if (!alt.empty()) addExtension(cert, by, NID_subject_alt_name, alt);
   check(X509_sign(cert, signer, EVP_sha256()) > 0, "X509_sign");
   return cert;
}

void writeCertificate(std::string const& path, X509* cert) {
   std::FILE* f = std::fopen(path.c_str(), "w");
   check(f != nullptr, "fopen");
   // The result is held until the file is closed, because check may throw.
   bool const ok = PEM_write_X509(f, cert) == 1;
   std::fclose(f);
   check(ok, "PEM_write_X509");
}

// The mode is narrowed on the open file before any key bytes are written. The null cipher leaves
// the key unencrypted, so no passphrase is needed to load it.
void writeKey(std::string const& path, EVP_PKEY* key) {
   std::FILE* f = std::fopen(path.c_str(), "w");
   check(f != nullptr, "fopen");
   ::fchmod(fileno(f), 0600);
   bool const ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
   std::fclose(f);
   check(ok, "PEM_write_PrivateKey");
}

}  // namespace

// Owns the CA's OpenSSL objects. Both free functions accept null, so a constructor that throws
// halfway still cleans up.
struct CertificateAuthority::Keys {
   EVP_PKEY* key = nullptr;
   X509* cert = nullptr;
   ~Keys() {
      X509_free(cert);
      EVP_PKEY_free(key);
   }
};

CertificateAuthority::CertificateAuthority(std::string dir, std::string const& name)
    : dir_(std::move(dir)), caFile_(dir_ + "/" + name + "-ca.pem"), keys_(std::make_unique<Keys>()) {
   keys_->key = newKey();
   keys_->cert = makeCertificate(keys_->key, name, nullptr, keys_->key, -1, 365, true, {});
   writeCertificate(caFile_, keys_->cert);
}

// Defaulted here, where Keys is complete, as unique_ptr needs to delete it.
CertificateAuthority::~CertificateAuthority() = default;

Issued CertificateAuthority::issue(std::string const& file, CertificateRequest const& request) const {
   Issued out{dir_ + "/" + file + ".pem", dir_ + "/" + file + ".key"};
   EVP_PKEY* key = newKey();
   X509* cert = makeCertificate(key, request.commonName, keys_->cert, keys_->key, request.notBefore,
                                request.notAfter, false, request.names);
   writeCertificate(out.certificate, cert);
   writeKey(out.key, key);
   X509_free(cert);
   EVP_PKEY_free(key);
   return out;
}

}  // namespace TlsTest
