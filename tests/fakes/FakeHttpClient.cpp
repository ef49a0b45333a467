/*
 * Serves HTTP requests from the answers table of a FakeHttpClients object. Its constructor
 * installs a factory whose clients look the URL up in that table, and each response reads from its
 * own copy of the answer. The factory and the clients refer back to the object, so it must outlive
 * the clients.
 */
#include "fakes/FakeHttpClient.h"

#include <algorithm>
#include <cstring>

namespace kora::test {

namespace {

class FakeResponse : public HttpResponse {
 public:
  explicit FakeResponse(FakeAnswer answer) : answer_(std::move(answer)) {}

  std::size_t read(char* buffer, std::size_t size) override {
    // Once the body is used up this gives 0: a 10-byte body read 4 bytes at a time returns 4, 4,
    // 2, then 0.
    std::size_t n = std::min(size, answer_.body.size() - offset_);
    std::memcpy(buffer, answer_.body.data() + offset_, n);
    offset_ += n;
    return n;
  }

  std::optional<std::string> header(std::string_view name) const override {
    // The match is case-sensitive, so the name must be spelt as in the table.
    auto found = answer_.headers.find(std::string(name));
    if (found == answer_.headers.end()) return std::nullopt;
    return found->second;
  }

 private:
  FakeAnswer answer_;
  std::size_t offset_ = 0;
};

class FakeClient : public HttpClient {
 public:
  explicit FakeClient(const FakeHttpClients& owner) : owner_(owner) {}

  std::unique_ptr<HttpResponse> open(const std::string& url, std::chrono::seconds) override {
    auto found = owner_.answers.find(url);
    if (found == owner_.answers.end()) throw HttpError("HTTP Error 404: Not Found");
    return std::make_unique<FakeResponse>(found->second);
  }

 private:
  const FakeHttpClients& owner_;
};

}  // namespace

FakeHttpClients::FakeHttpClients() {
  setHttpClientFactory([this](std::optional<ProxyHandler> proxies) {
    proxiesUsed.push_back(std::move(proxies));
    return std::make_unique<FakeClient>(*this);
  });
}

FakeHttpClients::~FakeHttpClients() { setHttpClientFactory(nullptr); }

}  // namespace kora::test
