#include "fakes/LogCapture.h"

#include <algorithm>

#include "support/Log.h"

namespace kora::test {

LogCapture::LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
  sink_->set_pattern("%v");
  logger().sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  auto& sinks = logger().sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(stream_.str());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool LogCapture::contains(const std::string& message) const {
  auto all = lines();
  return std::find(all.begin(), all.end(), message) != all.end();
}

bool LogCapture::containsPart(const std::string& part) const {
  auto all = lines();
  return std::any_of(all.begin(), all.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

}  // namespace kora::test
