#include "support/TrustStore.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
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

// The store of `caFile` and the hashed directory `caDir` (either may be empty); null when they
// cannot be read.
X509_STORE* storeFor(const std::string& caFile, const std::string& caDir) {
  std::lock_guard lock(storesMutex);
  if (!stores) stores = new std::map<std::pair<std::string, std::string>, X509_STORE*>();
  auto key = std::make_pair(caFile, caDir);
  auto it = stores->find(key);
  if (it != stores->end()) return it->second;
  X509_STORE* store = load(caFile, caDir);
  // Roots that cannot be read now are tried again by the next connection.
  if (store) stores->emplace(std::move(key), store);
  return store;
}

std::string location(const char* variable, CURL* curl, CURLINFO builtIn) {
  if (const char* value = std::getenv(variable); value && *value) return value;
  char* path = nullptr;
  if (curl_easy_getinfo(curl, builtIn, &path) == CURLE_OK && path) return path;
  return {};
}

CURLcode useStore(CURL*, void* sslContext, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

}  // namespace

void TrustStore::TrustRoots(void* curlHandle) {
  CURL* curl = static_cast<CURL*>(curlHandle);
  const std::string file = location("SSL_CERT_FILE", curl, CURLINFO_CAINFO);
  const std::string dir = location("SSL_CERT_DIR", curl, CURLINFO_CAPATH);
  if (X509_STORE* store = storeFor(file, dir)) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, store);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &useStore);
    return;
  }
  if (!file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, file.c_str());
  if (!dir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, dir.c_str());
}

}  // namespace kora
