/*
 * Plays back queued HTTP answers, one per post, and records what was sent.
 */
#include "fakes/FakeTransport.h"

#include "binding/BindingErrors.h"

namespace kora::test {

HttpAnswer FakeTransport::post(const std::string& soapAction, const std::string& envelope) {
  // Recorded before the queue is checked, so a post that fails for want of an answer is still
  // kept.
  posts.push_back({soapAction, envelope});
  if (answers.empty()) throw TransportError("FakeTransport has no answer left");
  HttpAnswer answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

HttpAnswer xmlAnswer(std::string body, long status) {
  return {status, status == 200 ? "OK" : "Internal Server Error", "text/xml; charset=utf-8",
          std::move(body)};
}

}  // namespace kora::test
