#include "fakes/LogCapture.h"

#include <algorithm>

#include "support/Log.h"

namespace kora::testing {

LogCapture::LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
  sink_->set_pattern("%v");
  logger().sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  auto& sinks = logger().sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

}  // namespace kora::testing
