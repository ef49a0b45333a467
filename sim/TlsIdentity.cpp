/*
 * Supplies the certificate and private key that an HTTPS server presents, as PEM text, either read
 * from two files or made on the spot. Making one creates a key, fills in a certificate around it,
 * adds the extensions, signs the result and writes both to memory. The OpenSSL objects sit in
 * owning pointers, so they are freed when a failed step throws.
 */
#include "sim/TlsIdentity.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "support/Errors.h"

namespace kora::sim {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

[[noreturn]] void openSslFailed(std::string_view step) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw KoraError(fmt::format("Cannot make a certificate ({}): {}", step, text));
}

bool isAddress(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so ext still frees its own object.
void addExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) openSslFailed("extension");
}

std::string pemOf(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) openSslFailed("PEM");
  char* data = nullptr;
  // The pointer refers to memory the BIO owns, so the text is copied out before bio is freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string readFile(const std::string& path, std::string_view what) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The second test makes an empty file fail too, since reading one does not put the input stream
  // in error.
  if (!in || text.str().empty()) throw KoraError(fmt::format("Cannot read {} {}", what, path));
  return text.str();
}

}  // namespace

TlsIdentity makeSelfSignedIdentity(const std::vector<std::string>& names) {
  if (names.empty()) throw KoraError("A certificate needs at least one name");
  Key key(EVP_EC_gen("P-256"));
  if (!key) openSslFailed("key");
  Cert cert(X509_new());
  if (!cert) openSslFailed("certificate");
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) openSslFailed("serial");
  // Clearing the top bit keeps the serial from turning negative in the signed 64-bit value: a
  // first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  std::int64_t serialValue = 0;
  for (unsigned char byte : serial) serialValue = (serialValue << 8) | byte;
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), serialValue);
  // Starting an hour back lets a client whose clock runs slightly behind accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Tovra host simulator"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(names[0].c_str()), -1, -1, 0);
  // The name is copied, so both entries must be in the subject by now.
  X509_set_issuer_name(cert.get(), subject);
  std::string alternatives;
  // For localhost and ::1 this builds "DNS:localhost,IP:::1".
  for (const auto& name : names) {
    if (!alternatives.empty()) alternatives += ',';
    alternatives += (isAddress(name) ? "IP:" : "DNS:") + name;
  }
  addExtension(cert.get(), NID_subject_alt_name, alternatives);
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  // The hash is taken over the public key, so X509_set_pubkey must have run before.
  addExtension(cert.get(), NID_subject_key_identifier, "hash");
  // The signature covers the fields and extensions set above, so signing comes last.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) openSslFailed("signature");

  TlsIdentity identity;
  identity.certificatePem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  // Without a cipher or passphrase the key is written unencrypted.
  identity.privateKeyPem = pemOf([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return identity;
}

TlsIdentity loadTlsIdentity(const std::string& certificatePath, const std::string& keyPath) {
  return {readFile(certificatePath, "certificate"), readFile(keyPath, "private key")};
}

}  // namespace kora::sim
