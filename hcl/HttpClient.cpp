/*
 * Fetches a URL with libcurl as a pull-style stream: the caller reads the body piece by piece
 * while the transfer is still running. CurlHttpClient::open builds a CurlResponse, whose
 * constructor configures the transfer, and then calls start, which drives it until the first body
 * bytes or the end. From then on read drives it further, only when its buffer is empty. Both go
 * through step, where libcurl calls onHeader and onBody on the caller's thread, filling the
 * members that start, read and header look at. A failed transfer becomes an HttpError, or a
 * CertificateError when the certificate is the cause.
 */
#include "hcl/HttpClient.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "binding/BindingErrors.h"
#include "binding/CertificatePin.h"
#include "support/SslMode.h"
#include "support/StringUtil.h"
#include "support/TrustStore.h"

namespace kora {

namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The sizes are compared first because std::equal would otherwise run past the end of a shorter
// `b`. The casts matter too: std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "host:port" of an https URL as the known hosts file names it; nullopt for any other URL.
std::optional<std::string> httpsEndpoint(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  std::optional<std::string> endpoint;
  if (curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      std::string_view(scheme) == "https" &&
      curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parts.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string name = host;
    // The URL gives an IPv6 address in brackets; EndpointOf adds its own.
    if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    endpoint = KnownHosts::EndpointOf(name, std::atoi(port));
  }
  // The strings are libcurl's to release. Those never fetched are still null, which curl_free
  // ignores.
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return endpoint;
}

// One transfer driven through a multi handle, so that the body can be pulled as it arrives.
class CurlResponse : public HttpResponse {
 public:
  CurlResponse(const std::string& url, const std::optional<ProxyHandler>& proxies,
               std::chrono::seconds timeout);
  ~CurlResponse() override;
  // Not copyable, since the easy handle holds the addresses of this object and of error_.
  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;

  /// Drives the transfer until the answer's headers are in; throws for a failed transfer or
  /// an error status.
  void start();

  std::size_t read(char* buffer, std::size_t size) override;
  std::optional<std::string> header(std::string_view name) const override;

 private:
  // Static because libcurl takes plain function pointers; `self` carries the object.
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  void configure(const std::string& url, const std::optional<ProxyHandler>& proxies,
                 std::chrono::seconds timeout);
  void step();
  void throwIfFailed() const;
  bool drained() const { return pendingPos_ == pending_.size(); }

  struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };
  // Declared before easy_, so that the easy handle is destroyed first and the multi handle after
  // it.
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  bool added_ = false;
  char error_[CURL_ERROR_SIZE] = {};
  // Body bytes received but not yet read; those before pendingPos_ have already been handed out.
  std::string pending_;
  std::size_t pendingPos_ = 0;
  std::string statusLine_;
  std::vector<std::pair<std::string, std::string>> headers_;
  // For an https URL: its host's line in the known hosts file, if it has one, is checked.
  std::unique_ptr<CertificatePin> pin_;
  // Set once libcurl reports the end of the transfer, good or bad; result_ means nothing before
  // that.
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

CurlResponse::CurlResponse(const std::string& url, const std::optional<ProxyHandler>& proxies,
                           std::chrono::seconds timeout) {
  initCurlOnce();
  multi_.reset(curl_multi_init());
  easy_.reset(curl_easy_init());
  if (!multi_ || !easy_) throw HttpError("Cannot set up an HTTP transfer");
  configure(url, proxies, timeout);
  if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) {
    throw HttpError("Cannot set up an HTTP transfer");
  }
  added_ = true;
}

// Body bytes come only after the final answer's headers, so the first of them, or the end of the
// transfer for an empty body, shows that the headers are complete.
void CurlResponse::start() {
  while (!done_ && drained()) step();
  if (done_) throwIfFailed();
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    // The status line reads "HTTP/1.1 404 Not Found": the reason follows the code.
    std::string_view line = trimView(statusLine_);
    // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the reason starts at 13. A line
    // such as "HTTP/2 404" has no second space and gives an empty reason.
    auto codeAt = line.find(' ');
    auto reasonAt = codeAt == std::string_view::npos ? codeAt : line.find(' ', codeAt + 1);
    std::string_view reason =
        reasonAt == std::string_view::npos ? std::string_view() : line.substr(reasonAt + 1);
    throw HttpError(fmt::format("HTTP Error {}: {}", status, reason));
  }
}

// The easy handle has to leave the multi handle before either is cleaned up; the members are
// destroyed only after this body has run.
CurlResponse::~CurlResponse() {
  if (added_) curl_multi_remove_handle(multi_.get(), easy_.get());
}

void CurlResponse::configure(const std::string& url, const std::optional<ProxyHandler>& proxies,
                             std::chrono::seconds timeout) {
  curl_easy_setopt(easy_.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_.get(), CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its time-outs, which would affect the other threads of
  // the process.
  curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_.get(), CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(easy_.get(), CURLOPT_USERAGENT, "kora-hcl-check");
  curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &CurlResponse::onBody);
  curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_.get(), CURLOPT_HEADERFUNCTION, &CurlResponse::onHeader);
  curl_easy_setopt(easy_.get(), CURLOPT_HEADERDATA, this);

  // Connecting, and the transfer after it: an average rate under the minimum for `timeout`
  // ends it, so a server that goes quiet or only trickles cannot hold it for ever.
  long seconds = static_cast<long>(timeout.count());
  // Zero is not "at once" here: libcurl then uses its own default connect time-out and switches
  // the low-speed check off.
  curl_easy_setopt(easy_.get(), CURLOPT_CONNECTTIMEOUT, seconds);
  curl_easy_setopt(easy_.get(), CURLOPT_LOW_SPEED_LIMIT,
                   static_cast<long>(HttpClient::kMinimumRate));
  curl_easy_setopt(easy_.get(), CURLOPT_LOW_SPEED_TIME, seconds);

  if (std::optional<std::string> endpoint = httpsEndpoint(url)) {
    // Kept as a member because throwIfFailed asks it, after the transfer, whether it refused the
    // certificate.
    pin_ = std::make_unique<CertificatePin>(*endpoint, false);
    try {
      pin_->apply(easy_.get());
    } catch (const TlsError& e) {
      throw CertificateError(e.what());
    }
  } else {
    // A plain http URL can still be redirected to https, so the certificate settings are needed
    // here as well.
    const bool verify = SslMode::verificationEnabled();
    curl_easy_setopt(easy_.get(), CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(easy_.get(), CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (verify) TrustStore::TrustRoots(easy_.get());
  }

  if (proxies) {
    // The proxy is spoken to in plain HTTP whatever its URL's scheme; HTTPS requests pass
    // through it in a CONNECT tunnel. An explicit table replaces the environment's proxies.
    std::string scheme = url.substr(0, url.find("://"));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string proxy;
    if (auto found = proxies->proxies.find(scheme); found != proxies->proxies.end()) {
      auto authority = found->second.find("://");
      proxy = "http://" + (authority == std::string::npos ? found->second
                                                          : found->second.substr(authority + 3));
    }
    // An empty string turns proxies off, the environment's included. A table without this scheme
    // therefore means a direct connection, unlike no table at all.
    curl_easy_setopt(easy_.get(), CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }
}

// Returning anything but the full count would make libcurl abort the transfer.
std::size_t CurlResponse::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* response = static_cast<CurlResponse*>(self);
  response->pending_.append(data, size * count);
  return size * count;
}

std::size_t CurlResponse::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* response = static_cast<CurlResponse*>(self);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after a redirect or a tunnel): forget the headers of the one before.
    response->statusLine_ = line;
    response->headers_.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Split at the first colon only, so a value such as a URL keeps its own. The blank line that
    // ends the headers has no colon and is skipped.
    response->headers_.emplace_back(trimView(line.substr(0, colon)),
                                    trimView(line.substr(colon + 1)));
  }
  return size * count;
}

void CurlResponse::step() {
  // The buffer is reset only when everything in it has been read, since onBody appends to it
  // during the perform call below.
  if (drained()) {
    pending_.clear();
    pendingPos_ = 0;
  }
  int running = 0;
  CURLMcode code = curl_multi_perform(multi_.get(), &running);
  if (code != CURLM_OK) throw HttpError(curl_multi_strerror(code));
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) {
      done_ = true;
      result_ = message->data.result;
    }
  }
  // Waits up to a second for network activity, and only when there is nothing to hand over;
  // without it the loops in start and read would spin.
  if (!done_ && drained()) curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
}

// The pin is asked first, so that its own explanation is preferred to libcurl's general one.
// error_ may be empty, in which case the text for the result code is used.
void CurlResponse::throwIfFailed() const {
  if (result_ == CURLE_OK) return;
  if (pin_) {
    try {
      pin_->throwIfRefused();
    } catch (const TlsError& e) {
      throw CertificateError(e.what());
    }
  }
  std::string text = *error_ ? error_ : curl_easy_strerror(result_);
  if (result_ == CURLE_PEER_FAILED_VERIFICATION) throw CertificateError(text);
  throw HttpError(text);
}

// Bytes that arrived before a failure are still delivered; the failure is thrown once they are
// used up. A `size` of 0 also returns 0 while data is waiting, which looks like the end of the
// body.
std::size_t CurlResponse::read(char* buffer, std::size_t size) {
  while (drained() && !done_) step();
  if (drained()) {
    throwIfFailed();
    return 0;
  }
  // With 10 bytes pending, 4 of them read, and a `size` of 8, this copies 6.
  std::size_t n = std::min(size, pending_.size() - pendingPos_);
  std::memcpy(buffer, pending_.data() + pendingPos_, n);
  pendingPos_ += n;
  return n;
}

// Gives the first match when a header is repeated.
std::optional<std::string> CurlResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

// Created on first use and returned by reference, so that setHttpClientFactory can assign to it.
HttpClientFactory& factory() {
  static HttpClientFactory current;
  return current;
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::optional<ProxyHandler> proxies)
    : proxies_(std::move(proxies)) {}

std::unique_ptr<HttpResponse> CurlHttpClient::open(const std::string& url,
                                                   std::chrono::seconds timeout) {
  auto response = std::make_unique<CurlResponse>(url, proxies_, timeout);
  // If this throws, `response` is destroyed on the way out and the transfer with it.
  response->start();
  return response;
}

std::unique_ptr<HttpClient> makeHttpClient(std::optional<ProxyHandler> proxies) {
  if (factory()) return factory()(std::move(proxies));
  return std::make_unique<CurlHttpClient>(std::move(proxies));
}

// The parameter's trailing underscore keeps it from hiding the function factory().
void setHttpClientFactory(HttpClientFactory factory_) { factory() = std::move(factory_); }

}  // namespace kora
