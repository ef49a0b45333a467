#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kora::sim {

/// Which answers of the feed a fault switch spoils.
enum class FeedFaultTarget { Both, Document, UpdateTime };

/// What a compatibility list feed serves and how it misbehaves.
struct HclFeedConfig {
  /// Path of the list document; the update-time reply answers the same path with
  /// "?lastupdatedtime" appended. Fixed when the feed is mounted.
  std::string path = "/service/kora/all.json";
  /// The list document served byte for byte; its `jsonUpdatedTime` makes the update-time reply.
  std::filesystem::path documentFile;
  /// Non-zero: answer with this HTTP status and a short text body.
  int errorStatus = 0;
  /// Wait this long before answering (a stop of the feed cuts the wait short).
  std::chrono::milliseconds delay{0};
  /// Announce the full length, send half of the body, then close the connection.
  bool cutShort = false;
  /// Answer with a body that is not JSON.
  bool notJson = false;
  /// The update-time reply carries no `jsonUpdatedTime`.
  bool replyWithoutTime = false;
  /// When set, the update-time reply served as it stands instead of the one made from the list.
  std::optional<std::string> updateTimeReply = std::nullopt;
  /// Non-zero: send the body a byte at a time, pausing this long before each byte.
  std::chrono::milliseconds trickle{0};
  /// Send, without announcing a length, a list document that never ends.
  bool endless = false;
  /// Where errorStatus, delay, cutShort, notJson, trickle and endless apply.
  FeedFaultTarget faultTarget = FeedFaultTarget::Both;
};

/// A list feed mounted on a server: can be reconfigured while it serves and counts its requests.
/// Thread-safe; the server's worker threads and the owner share it.
class HclFeed {
 public:
  /// Reads the document file; throws std::system_error when it cannot be read.
  explicit HclFeed(const HclFeedConfig& config);

  /// Serves from now on what the new configuration says; throws like the constructor.
  void configure(const HclFeedConfig& config);

  /// Ends every delayed answer at once; call before stopping the server.
  void stop();

  int documentRequests() const;
  int updateTimeRequests() const;
  /// Requests that arrived through a proxy (they carry a "Via" header).
  int proxiedRequests() const;

  /// Answers one request for the feed's path; the server's handler calls it.
  void handle(const httplib::Request& request, httplib::Response& response);

  /// The path the feed was made with.
  const std::string& path() const { return path_; }

 private:
  struct Content;
  std::shared_ptr<const Content> content() const;
  bool waitOrStop(std::chrono::milliseconds delay);
  bool stopRequested() const;

  std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::shared_ptr<const Content> content_;
  int documentRequests_ = 0;
  int updateTimeRequests_ = 0;
  int proxiedRequests_ = 0;
};

/// Serves the feed on `server` at `config.path` (GET, with and without "?lastupdatedtime").
/// The returned feed stays alive as long as the server's handlers hold it.
std::shared_ptr<HclFeed> mountHclFeed(httplib::Server& server, const HclFeedConfig& config);

/// Serves an existing feed on one more server too, at its path; the servers then share one copy
/// of the document and one set of counters.
void mountHclFeed(httplib::Server& server, std::shared_ptr<HclFeed> feed);

}  // namespace kora::sim
