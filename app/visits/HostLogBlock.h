#pragma once

#include <spdlog/details/log_msg_buffer.h>

#include <vector>

namespace kora {

/// The log records of one host visit, held back while the visit runs on its own thread so that
/// they come out together, in visiting order, when the visit is done.
class HostLogBlock {
 public:
  /// Routes the process logger's records through the hold-back point; call once before visits
  /// start on other threads. Records of threads that hold no block pass as before.
  static void Install();

  /// While alive, records logged on this thread are kept in the block instead of written.
  HostLogBlock();
  ~HostLogBlock();
  HostLogBlock(const HostLogBlock&) = delete;
  HostLogBlock& operator=(const HostLogBlock&) = delete;
  HostLogBlock(HostLogBlock&&) = delete;
  HostLogBlock& operator=(HostLogBlock&&) = delete;

  /// Stops holding back and hands over what was kept, oldest first.
  std::vector<spdlog::details::log_msg_buffer> Release();

  /// Writes held records through the logger's sinks, with their original times.
  static void Write(const std::vector<spdlog::details::log_msg_buffer>& records);

  /// Takes records another thread's block kept as if this thread had logged them: into the block
  /// this thread holds, else through the sinks.
  static void Pass(std::vector<spdlog::details::log_msg_buffer> records);

 private:
  std::vector<spdlog::details::log_msg_buffer> records_;
  std::vector<spdlog::details::log_msg_buffer>* outer_;
};

}  // namespace kora
