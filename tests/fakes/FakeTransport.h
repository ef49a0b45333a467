#pragma once

#include <deque>
#include <string>
#include <vector>

#include "binding/Transport.h"

namespace kora::test {

/// A transport that answers from a script and keeps what was posted.
class FakeTransport : public Transport {
 public:
  struct Post {
    std::string soapAction;
    std::string envelope;
  };

  /// Answers queued here are returned in order; an empty queue fails the post.
  std::deque<HttpAnswer> answers;
  std::vector<Post> posts;
  int closes = 0;

  HttpAnswer post(const std::string& soapAction, const std::string& envelope) override;
  std::string cookie() const override { return {}; }
  void close() override { ++closes; }
  std::string endpoint() const override { return "fake:443"; }
};

/// A 200 answer with an XML body.
HttpAnswer xmlAnswer(std::string body, long status = 200);

}  // namespace kora::test
