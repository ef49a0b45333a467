#include "binding/CurlTransport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "binding/BindingErrors.h"
#include "support/StringUtil.h"

namespace kora {

namespace {

void initCurlOnce() {
  // Transports may be constructed on several threads at once, and curl's global set-up has to be
  // complete before a handle is made.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Allows the characters of names, IPv4 and IPv6 literals, '%' being the start of an IPv6 zone. A
// '/', '@' or '?' would alter the structure of the URL built from the host. Brackets are refused
// too, because the constructor adds them itself.
bool validHost(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' &&
        c != ':' && c != '%') {
      return false;
    }
  }
  return true;
}

// Header names are case-insensitive and HTTP/2 sends them in lower case, so "set-cookie:" has to
// match "Set-Cookie:".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The failure of a call cut at the transport's deadline; the text names no time, which would
// differ from run to run.
TimeoutError outOfTime(const std::string& endpoint) {
  return TimeoutError(fmt::format("The time allowed for {} has run out", endpoint));
}

TransportError stopped(const std::string& endpoint) {
  return TransportError(fmt::format("The call to {} was given up: the run is ending", endpoint));
}

// Owns the header list so that it is freed on each way out of post(), exceptions included. curl
// keeps only the pointer, so the list must live until the transfer ends.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

struct CurlTransport::Exchange {
  std::string body;
  std::string reason;
  std::string* cookie = nullptr;
  size_t maxBytes = 0;
  /// The limit of this call in milliseconds: the transport's, or less when its deadline is near.
  long limitMs = 0;
  bool overflow = false;
  std::stop_token stop;
  // Starts zeroed; fail() takes an empty buffer to mean that curl gave no text of its own.
  char error[CURL_ERROR_SIZE] = {};

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    size_t bytes = size * count;
    // With a limit of 100 and 90 bytes held, a chunk of 20 is refused, while one of 10 still fits.
    // Returning 0 makes curl end the call with CURLE_WRITE_ERROR, and the flag tells fail() that
    // size was the cause.
    if (exchange->body.size() + bytes > exchange->maxBytes) {
      exchange->overflow = true;
      return 0;
    }
    exchange->body.append(data, bytes);
    return bytes;
  }

  // curl calls this at least once a second, even while the host is silent.
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(self)->stop.stop_requested() ? 1 : 0;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    std::string_view line(data, size * count);
    // In "HTTP/1.1 404 Not Found" the reason is what follows the second space. An interim answer
    // has a status line of its own, so the last one wins.
    if (line.rfind("HTTP/", 0) == 0) {
      size_t code = line.find(' ');
      size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
      exchange->reason = reason == std::string_view::npos ? "" : trimView(line.substr(reason + 1));
    } else if (startsWithNoCase(line, "Set-Cookie:")) {
      // The prefix is 11 characters long. "Set-Cookie: sid=42; Path=/" leaves "sid=42"; the
      // attributes are dropped, and a later cookie replaces an earlier one.
      std::string_view value = trimView(line.substr(11));
      *exchange->cookie = trimView(value.substr(0, value.find(';')));
    }
    return size * count;
  }
};

CurlTransport::CurlTransport(const std::string& host, int port, const std::string& path,
                             TransportOptions options)
    : options_(options), pin_(KnownHosts::EndpointOf(host, port)) {
  bool v6 = host.find(':') != std::string::npos;
  endpoint_ = v6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
  if (!validHost(host)) throw TransportError(fmt::format("Invalid host name '{}'", host));
  if (port <= 0 || port > 65535) {
    throw TransportError(fmt::format("Invalid port {} for host {}", port, host));
  }
  if (path.empty() || path[0] != '/' || path.find_first_of("?# ") != std::string::npos) {
    throw TransportError(fmt::format("Invalid path '{}' for host {}", path, host));
  }
  url_ = fmt::format("https://{}{}", endpoint_, path);
  initCurlOnce();
}

CurlTransport::~CurlTransport() {
  // The handle must go first: curl refuses to free a share that a handle still uses.
  close();
  if (sessions_) curl_share_cleanup(static_cast<CURLSH*>(sessions_));
}

void CurlTransport::open() {
  CURL* curl = curl_easy_init();
  if (!curl) throw TransportError(fmt::format("Cannot open a connection to {}", endpoint_));
  handle_ = curl;
  // One handle at a time uses the cache, under mutex_, so it needs no locks of its own.
  if (!sessions_) {
    CURLSH* share = curl_share_init();
    if (share) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    sessions_ = share;
  }
  if (sessions_) curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(sessions_));
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  pin_.apply(curl);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
}

HttpAnswer CurlTransport::post(const std::string& soapAction, const std::string& envelope) {
  std::lock_guard lock(mutex_);
  if (!handle_) open();
  CURL* curl = static_cast<CURL*>(handle_);
  auto exchange = std::make_unique<Exchange>();
  exchange->cookie = &cookie_;
  exchange->maxBytes = options_.maxAnswerBytes;
  exchange->limitMs = static_cast<long>(options_.timeout.count());
  exchange->stop = options_.stop;
  if (exchange->stop.stop_requested()) throw stopped(endpoint_);
  if (options_.deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *options_.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw outOfTime(endpoint_);
    exchange->limitMs = std::min(exchange->limitMs, static_cast<long>(left.count()));
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, exchange->limitMs);
  HeaderList headers;
  headers.add("Content-Type: text/xml; charset=utf-8");
  headers.add(fmt::format("SOAPAction: \"{}\"", soapAction));
  headers.add("Expect:");
  if (!cookie_.empty()) headers.add(fmt::format("Cookie: {}", cookie_));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, exchange.get());
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, exchange.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, exchange->error);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, exchange.get());
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, exchange->stop.stop_possible() ? 0L : 1L);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) fail(code, *exchange);

  HttpAnswer response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* contentType = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType) response.contentType = contentType;
  response.reason = std::move(exchange->reason);
  response.body = std::move(exchange->body);
  return response;
}

void CurlTransport::fail(int code, const Exchange& exchange) const {
  // A host the known hosts file refused fails with the refusal, whatever curl made of it.
  pin_.throwIfRefused();
  auto curlCode = static_cast<CURLcode>(code);
  std::string detail = *exchange.error ? exchange.error : curl_easy_strerror(curlCode);
  switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT: {
      // curl's own text carries the measured time, which differs from run to run. Which limit
      // ran out, curl tells by the phase it reached: a call that never got to send its request
      // was still connecting (TLS handshake included); a clock of our own is no judge of that,
      // since curl's and ours differ by a few milliseconds either way.
      curl_off_t untilTransfer = 0;
      curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_PRETRANSFER_TIME_T, &untilTransfer);
      if (untilTransfer == 0 && options_.connectTimeout.count() < exchange.limitMs) {
        throw TimeoutError(fmt::format("Connecting to {} timed out after {} ms", endpoint_,
                                       options_.connectTimeout.count()));
      }
      if (exchange.limitMs < options_.timeout.count()) throw outOfTime(endpoint_);
      throw TimeoutError(
          fmt::format("Request to {} timed out after {} ms", endpoint_, options_.timeout.count()));
    }
    case CURLE_PEER_FAILED_VERIFICATION:
      throw CertificateVerificationError(
          fmt::format("Certificate verification failed for {}: {}", endpoint_, detail));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      throw TlsError(fmt::format("TLS failure with {}: {}", endpoint_, detail));
    case CURLE_ABORTED_BY_CALLBACK:
      throw stopped(endpoint_);
    case CURLE_WRITE_ERROR:
      if (exchange.overflow) {
        throw MalformedAnswerError(
            fmt::format("The answer from {} exceeds {} bytes", endpoint_, options_.maxAnswerBytes));
      }
      [[fallthrough]];
    case CURLE_COULDNT_CONNECT:
      // Here too curl's text carries a varying time.
      throw TransportError(
          fmt::format("Connection to {} failed: {}", endpoint_, curl_easy_strerror(curlCode)));
    default:
      throw TransportError(fmt::format("Connection to {} failed: {}", endpoint_, detail));
  }
}

std::string CurlTransport::cookie() const {
  std::lock_guard lock(mutex_);
  return cookie_;
}

void CurlTransport::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::lock_guard lock(mutex_);
  options_.deadline = deadline;
}

// A running post() holds the lock and its own copy of the token, so a new token counts from the
// next call on. Stopping the token a call already has does end that call.
void CurlTransport::setStop(std::stop_token stop) {
  std::lock_guard lock(mutex_);
  options_.stop = std::move(stop);
}

void CurlTransport::setCookie(std::string cookie) {
  std::lock_guard lock(mutex_);
  cookie_ = std::move(cookie);
}

// May be called repeatedly. The cookie and the TLS session cache are kept, so the next post()
// reconnects within the same session.
void CurlTransport::close() {
  std::lock_guard lock(mutex_);
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
  handle_ = nullptr;
}

}  // namespace kora
