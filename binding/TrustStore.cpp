#include "binding/TrustStore.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>
#include <utility>

namespace kora {

namespace {

std::mutex storesMutex;

// Never freed: connections may verify against a store until the process ends. Reachable from
// here, so leak checkers do not count it.
std::map<std::pair<std::string, std::string>, X509_STORE*>* stores = nullptr;

X509_STORE* load(const std::string& caFile, const std::string& caDir) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  bool ok = caFile.empty() || X509_STORE_load_file(store, caFile.c_str()) == 1;
  ok = ok && (caDir.empty() || X509_STORE_load_path(store, caDir.c_str()) == 1);
  if (!ok) {
    X509_STORE_free(store);
    return nullptr;
  }
  // A trusted intermediate ends the chain, as it does when the TLS library reads the roots.
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

}  // namespace

void* TrustStore::For(const std::string& caFile, const std::string& caDir) {
  std::lock_guard lock(storesMutex);
  if (!stores) stores = new std::map<std::pair<std::string, std::string>, X509_STORE*>();
  auto key = std::make_pair(caFile, caDir);
  auto it = stores->find(key);
  if (it != stores->end()) return it->second;
  X509_STORE* store = load(caFile, caDir);
  // A file that cannot be read now is tried again by the next connection.
  if (store) stores->emplace(std::move(key), store);
  return store;
}

void TrustStore::Use(void* sslContext, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
}

}  // namespace kora
