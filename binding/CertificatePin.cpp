/*
 * Decides during the TLS handshake whether a host's certificate is accepted, by comparing the
 * SHA-256 fingerprint of its leaf with the known hosts record, or by recording it on first
 * contact. A process-wide policy holds the known hosts and the permission to trust new ones; apply
 * copies it into the connection's Check and sets up curl for the pin, for the trusted roots or for
 * no verification. During the transfer curl calls onContext, OpenSSL calls onVerify, and judge
 * leaves its verdict in the Check. After the transfer, throwIfRefused turns a refusal into an
 * exception.
 */
#include "binding/CertificatePin.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <utility>

#include "binding/BindingErrors.h"
#include "support/Log.h"
#include "support/Sha256.h"
#include "support/SslMode.h"
#include "support/TrustStore.h"

namespace kora {

namespace {

// Shared by all connections of the process. The mutex covers both settings, so that apply never
// combines the known hosts of one UseKnownHosts call with the flag of another.
struct Policy {
  std::mutex mutex;
  std::shared_ptr<KnownHosts> knownHosts;
  bool trustNew = false;
};

Policy& policy() {
  static Policy instance;
  return instance;
}

// The slot of an SSL_CTX that points at the check of the connection it was made for.
int contextSlot() {
  // Reserved once for the process: onContext writes to this index and onVerify reads from it, so
  // both must get the same number.
  static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// State of one connection: apply resets it, judge fills it in and throwIfRefused reads it. Curl
// and the SSL_CTX hold its bare address, so it must outlive the transfer.
struct CertificatePin::Check {
  std::string endpoint;
  bool mayTrustNew = true;
  /// Accept any certificate and keep its fingerprint (FetchFingerprint).
  bool capture = false;

  // Set by apply, read by the handshake of the same transfer.
  std::shared_ptr<KnownHosts> knownHosts;
  bool trustNew = false;
  std::optional<KnownHost> pinned;

  std::mutex mutex;
  std::string presented;
  bool accepted = false;
  std::optional<std::string> refusal;
  bool changed = false;

  // Returns false so that judge can refuse in one statement. The flag later selects
  // CertificateChangedError instead of a plain TlsError.
  bool refuse(std::string why, bool certificateChanged = false) {
    refusal = std::move(why);
    changed = certificateChanged;
    return false;
  }

  // Needs knownHosts set and presented already filled in, which judge does before it compares.
  std::string changedMessage(const KnownHost& line) const {
    return fmt::format(
        "The certificate of {} has changed: the known hosts file {} holds {} for it (recorded "
        "{}), the host presents {}. Nothing was sent to the host. If the change is expected, "
        "accept the new certificate on purpose: run with --forget-host {}, then --trust-new (or "
        "edit {})",
        endpoint, knownHosts->file().string(), line.fingerprint, line.recorded, presented, endpoint,
        knownHosts->file().string());
  }

  // The leaf certificate's turn in the handshake's verification: true accepts the host.
  bool judge(X509_STORE_CTX* store) {
    std::lock_guard guard(mutex);
    // The chain as the host sent it, counted before any digest is made. A null chain counts as 0
    // and is left to the leaf test below.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(store);
    const int count = chain ? sk_X509_num(chain) : 0;
    if (count > kMaxChain) {
      return refuse(
          fmt::format("{} presents a chain of {} certificates (at most {} are "
                      "accepted); refused",
                      endpoint, count, kMaxChain));
    }
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!leaf || X509_digest(leaf, EVP_sha256(), md, &length) != 1 || length != 32)
      return refuse(fmt::format("{} presents no certificate; refused", endpoint));
    Sha256::Digest digest{};
    std::copy(md, md + 32, digest.begin());
    const std::string fingerprint = Sha256::ToColonHex(digest);
    // OpenSSL may show the leaf more than once (once for each fault it finds, then once more).
    if (accepted && fingerprint == presented) return true;
    // Stored before the verdict, because the refusal text quotes it and FetchFingerprint returns
    // it.
    presented = fingerprint;
    // Capture ends here, before the known hosts are touched: they may be null in this mode, and
    // nothing is recorded.
    if (capture) return accepted = true;
    // A host with a record is only compared, never recorded again, even when new hosts may be
    // trusted.
    if (pinned) {
      if (fingerprint == pinned->fingerprint) return accepted = true;
      return refuse(changedMessage(*pinned), true);
    }
    // Reached only without a record and outside capture. For that case apply installs the callback
    // only if known hosts are set and new ones may be trusted, so the pointer is not null.
    try {
      KnownHost line = knownHosts->Record(endpoint, fingerprint);
      // Another run may have met the host first, with another certificate.
      if (line.fingerprint != fingerprint) return refuse(changedMessage(line), true);
      logger().warn(
          "First contact with {}: its certificate {} is trusted from now on and recorded in {}",
          endpoint, fingerprint, knownHosts->file().string());
      return accepted = true;
    } catch (const KnownHostsError& e) {
      // A certificate that could not be recorded is refused, and the error is kept as text instead
      // of being thrown through OpenSSL's C frames.
      return refuse(fmt::format("{} was not trusted: {}", endpoint, e.what()));
    }
  }

  // With a Check, OpenSSL's own result is ignored: a self-signed leaf arrives with preverified 0
  // and still passes if its fingerprint matches. In a chain of three, depths 2 and 1 return 1 so
  // that verification goes on to the leaf at depth 0.
  static int onVerify(int preverified, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check =
        ssl ? static_cast<Check*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextSlot()))
            : nullptr;
    // A context that carries no Check keeps OpenSSL's own verdict.
    if (!check) return preverified;
    // The certificates above the leaf are not what is trusted: the leaf's fingerprint is.
    if (X509_STORE_CTX_get_error_depth(store) > 0) return 1;
    return check->judge(store) ? 1 : 0;
  }

  // Curl calls this after applying its own TLS options, so the verify mode set here replaces the
  // one that follows from CURLOPT_SSL_VERIFYPEER being 0.
  static CURLcode onContext(CURL*, void* context, void* self) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_ex_data(ctx, contextSlot(), self);
    // Verification on, so that a host that presents no certificate fails the handshake; the
    // callback decides.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &Check::onVerify);
    return CURLE_OK;
  }
};

// Takes effect at a connection's next apply; a Check already set up keeps its own copy and holds
// the old KnownHosts alive.
void CertificatePin::UseKnownHosts(std::shared_ptr<KnownHosts> knownHosts, bool trustNew) {
  std::lock_guard guard(policy().mutex);
  policy().knownHosts = std::move(knownHosts);
  policy().trustNew = trustNew;
}

void CertificatePin::reset() { UseKnownHosts(nullptr, false); }

std::shared_ptr<KnownHosts> CertificatePin::knownHosts() {
  std::lock_guard guard(policy().mutex);
  return policy().knownHosts;
}

bool CertificatePin::trustsNew() {
  std::lock_guard guard(policy().mutex);
  return policy().knownHosts && policy().trustNew;
}

CertificatePin::CertificatePin(std::string endpoint, bool mayTrustNew)
    : check_(std::make_unique<Check>()) {
  check_->endpoint = std::move(endpoint);
  check_->mayTrustNew = mayTrustNew;
}

CertificatePin::~CertificatePin() = default;

// Must run before the transfer it is meant for. A recorded host gets the callback whatever
// trustNew says; an unknown one gets it only if new hosts may be trusted, and otherwise SslMode
// decides whether the roots are used.
void CertificatePin::apply(void* curlHandle) {
  CURL* curl = static_cast<CURL*>(curlHandle);
  {
    std::lock_guard guard(policy().mutex);
    check_->knownHosts = policy().knownHosts;
    check_->trustNew = policy().trustNew && check_->mayTrustNew;
  }
  std::lock_guard guard(check_->mutex);
  check_->pinned.reset();
  if (check_->knownHosts) check_->pinned = check_->knownHosts->Find(check_->endpoint);
  check_->refusal.reset();
  check_->changed = false;
  check_->accepted = false;
  const bool ours = check_->capture || check_->pinned || (check_->knownHosts && check_->trustNew);
  const bool verify = !ours && SslMode::verificationEnabled();
  // Curl's own checks are off while the pin decides, since they would reject a self-signed
  // certificate or one made out to another name. The 2 asks for a matching host name.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  // The roots hook into the TLS context as this check does; a connection uses one of the two.
  if (verify) {
    // A reused handle may still carry the callback of an earlier apply. It is cleared before
    // TrustRoots, not after, so that a hook set there stays.
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    TrustStore::TrustRoots(curl);
    return;
  }
  if (!ours) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    return;
  }
  // Curl's own checks are already off at this point, so going on without the callback would leave
  // the certificate unchecked.
  if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &Check::onContext) != CURLE_OK) {
    throw TlsError(fmt::format(
        "The TLS library of this build cannot check the certificate of {} against the known "
        "hosts file",
        check_->endpoint));
  }
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, check_.get());
}

void CertificatePin::throwIfRefused() const {
  std::lock_guard guard(check_->mutex);
  if (!check_->refusal) return;
  if (check_->changed) throw CertificateChangedError(*check_->refusal);
  throw TlsError(*check_->refusal);
}

// Learns a host's fingerprint without an HTTP request: CURLOPT_CONNECT_ONLY stops after the
// handshake, and capture accepts the leaf without recording it.
std::string CertificatePin::FetchFingerprint(const std::string& host, int port,
                                             std::chrono::milliseconds timeout) {
  initCurlOnce();
  const std::string endpoint = KnownHosts::EndpointOf(host, port);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw TransportError(fmt::format("Cannot open a connection to {}", endpoint));
  CertificatePin pin(endpoint, false);
  pin.check_->capture = true;
  const std::string url = fmt::format("https://{}/", endpoint);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  // The asterisk bypasses proxies for every host, so the connection goes straight to the endpoint.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  pin.apply(curl.get());
  const CURLcode code = curl_easy_perform(curl.get());
  // Comes before the test of curl's code: a refusal also fails the transfer, and curl's message
  // would hide the reason, such as a chain longer than kMaxChain.
  pin.throwIfRefused();
  if (code != CURLE_OK) {
    throw TransportError(fmt::format("Connection to {} failed: {}", endpoint,
                                     *error ? error : curl_easy_strerror(code)));
  }
  std::lock_guard guard(pin.check_->mutex);
  if (pin.check_->presented.empty())
    throw TlsError(fmt::format("{} presents no certificate; refused", endpoint));
  return pin.check_->presented;
}

}  // namespace kora
