/*
 * Simulates an HTTP feed that answers one path with a JSON document or, when asked by query
 * parameter, with its update time, and can spoil either answer on demand. Each configuration
 * becomes a Content that is swapped in under the lock, and a request works on the one it picked
 * up, so reconfiguring does not disturb answers under way. One mutex guards that pointer, the
 * counters and the stop flag, and the condition variable lets stop interrupt waits. The server's
 * GET handler shares ownership of the feed, which the streaming callbacks rely on.
 */
#include "sim/HclFeedServer.h"

#include <httplib.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstddef>

#include "support/FileUtil.h"

namespace kora::sim {

// Not modified once configure has published it, so requests can read it without the lock. The
// update-time reply is prepared here once, which spares each request a parse of the document.
struct HclFeed::Content {
  HclFeedConfig config;
  std::string document;
  std::string updateTimeReply;
};

namespace {

// How much of a document one write of a streamed answer hands to the connection.
constexpr std::size_t kPieceSize = 256 * 1024;

// The reply names the document's publication time when the document carries one.
std::string makeUpdateTimeReply(const std::string& document, bool withoutTime) {
  boost::json::object reply;
  if (!withoutTime) {
    // The error code keeps a document that is not JSON from throwing; the feed still serves it,
    // and the update-time reply is then "{}".
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(document, ec);
    if (!ec && parsed.is_object()) {
      if (const auto* time = parsed.as_object().if_contains("jsonUpdatedTime")) {
        reply["jsonUpdatedTime"] = *time;
      }
    }
  }
  return boost::json::serialize(reply);
}

bool faultApplies(FeedFaultTarget target, bool updateTime) {
  return target == FeedFaultTarget::Both ||
         (updateTime ? target == FeedFaultTarget::UpdateTime : target == FeedFaultTarget::Document);
}

// The server matches paths as regular expressions; the feed's path is plain text.
std::string pathPattern(const std::string& path) {
  // "/service/kora/all.json" becomes "/service/kora/all\.json"; without the backslash the dot
  // would match any character there.
  std::string pattern;
  for (char c : path) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace

// The path is taken here only. A later configure with another path changes neither path() nor
// where the feed is mounted.
HclFeed::HclFeed(const HclFeedConfig& config) : path_(config.path) { configure(config); }

void HclFeed::configure(const HclFeedConfig& config) {
  // The new content is built completely before the lock is taken, so reading the file holds up no
  // request, and a failed read leaves the previous content in service.
  auto next = std::make_shared<Content>();
  next->config = config;
  next->document = readFile(config.documentFile.string());
  next->updateTimeReply = config.updateTimeReply
                              ? *config.updateTimeReply
                              : makeUpdateTimeReply(next->document, config.replyWithoutTime);
  std::lock_guard guard(mutex_);
  content_ = std::move(next);
}

void HclFeed::stop() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between its test
    // and its sleep. The flag is not reset, so later waits end at once.
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
}

int HclFeed::documentRequests() const {
  std::lock_guard guard(mutex_);
  return documentRequests_;
}

int HclFeed::updateTimeRequests() const {
  std::lock_guard guard(mutex_);
  return updateTimeRequests_;
}

int HclFeed::proxiedRequests() const {
  std::lock_guard guard(mutex_);
  return proxiedRequests_;
}

std::shared_ptr<const HclFeed::Content> HclFeed::content() const {
  std::lock_guard guard(mutex_);
  return content_;
}

bool HclFeed::stopRequested() const {
  std::lock_guard guard(mutex_);
  return stopping_;
}

bool HclFeed::waitOrStop(std::chrono::milliseconds delay) {
  std::unique_lock guard(mutex_);
  // True means the whole delay passed, false that the feed is stopping. The predicate also absorbs
  // spurious wake-ups.
  return !stopped_.wait_for(guard, delay, [this] { return stopping_; });
}

void HclFeed::handle(const httplib::Request& request, httplib::Response& response) {
  const bool updateTime = request.has_param("lastupdatedtime");
  {
    // Counting comes before the faults, so spoiled answers are counted too. The block must end
    // before content() is called, because that locks the same non-recursive mutex.
    std::lock_guard guard(mutex_);
    ++(updateTime ? updateTimeRequests_ : documentRequests_);
    if (request.has_header("Via")) ++proxiedRequests_;
  }
  auto current = content();
  const HclFeedConfig& config = current->config;
  const bool faulty = faultApplies(config.faultTarget, updateTime);

  // The delay comes first and falls through, so it combines with another fault. Of the faults
  // after it the first one set wins: errorStatus together with cutShort sends only the error.
  if (faulty && config.delay.count() > 0 && !waitOrStop(config.delay)) {
    response.status = 503;
    return;
  }
  if (faulty && config.errorStatus != 0) {
    response.status = config.errorStatus;
    response.set_content("feed failure", "text/plain");
    return;
  }
  if (faulty && config.notJson) {
    response.set_content("<html><body>Maintenance</body></html>", "text/html");
    return;
  }
  // The providers below hold `current`, which keeps the text `body` points into alive.
  const std::string* body = updateTime ? &current->updateTimeReply : &current->document;
  if (faulty && config.cutShort) {
    // Announces the whole body, sends half of it and then gives up, so the connection closes
    // before the announced length arrives.
    response.set_content_provider(body->size(), "application/json",
                                  [current, body](size_t offset, size_t, httplib::DataSink& sink) {
                                    // For 1000 bytes the first call writes 500 and returns false,
                                    // which makes the library give up the connection.
                                    const size_t half = body->size() / 2;
                                    if (offset < half)
                                      sink.write(body->data() + offset, half - offset);
                                    return false;
                                  });
    return;
  }
  if (faulty && config.endless) {
    response.set_chunked_content_provider(
        "application/json", [this](size_t offset, httplib::DataSink& sink) {
          static const std::string kStart = R"({"data":{"controller":[)";
          static const std::string kEntry(64 * 1024, ' ');
          // The offset counts the bytes already sent, so only the first call writes the opening.
          // The blanks that follow are legal between JSON tokens, so a parser keeps waiting for an
          // entry.
          if (offset == 0) return sink.write(kStart.data(), kStart.size());
          return !stopRequested() && sink.write(kEntry.data(), kEntry.size());
        });
    return;
  }
  if (faulty && config.trickle.count() > 0) {
    response.set_content_provider(
        body->size(), "application/json",
        [this, current, body](size_t offset, size_t, httplib::DataSink& sink) {
          // One byte per call, each after its own wait: 1000 bytes at 10 ms take at least 10
          // seconds. A stop ends the answer before the announced length.
          return waitOrStop(current->config.trickle) && sink.write(body->data() + offset, 1);
        });
    return;
  }
  // Streamed from the text every answer shares: copying a list of tens of MB into each answer
  // would cost the simulated server more than sending it.
  response.set_content_provider(
      body->size(), "application/json",
      [current, body](size_t offset, size_t length, httplib::DataSink& sink) {
        // The length passed in is what remains, so 600 KiB go out in pieces of at most 256, 256
        // and 88 KiB.
        return sink.write(body->data() + offset, std::min(length, kPieceSize));
      });
}

std::shared_ptr<HclFeed> mountHclFeed(httplib::Server& server, const HclFeedConfig& config) {
  auto feed = std::make_shared<HclFeed>(config);
  mountHclFeed(server, feed);
  return feed;
}

void mountHclFeed(httplib::Server& server, std::shared_ptr<HclFeed> feed) {
  // Computed before the capture below moves the pointer, which leaves the parameter null.
  const std::string pattern = pathPattern(feed->path());
  server.Get(pattern, [feed = std::move(feed)](const httplib::Request& request,
                                               httplib::Response& response) {
    feed->handle(request, response);
  });
}

}  // namespace kora::sim
