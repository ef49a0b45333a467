/*
 * Records log messages by adding a sink of its own to the process logger and removing it on
 * destruction. The sink stores level and raw text under its lock; the query methods work on
 * copies, so they can be called while logging goes on. The line-based checks build on text(),
 * which joins the records, and lines(), which splits them again.
 */
#include "fakes/LogCapture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include "support/Log.h"

namespace kora::test {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LoggedLine> recorded;

  std::vector<LoggedLine> snapshot() {
    // base_sink holds this same mutex while it calls sink_it_, so the copy never sees a half-added
    // record.
    std::lock_guard lock(mutex_);
    return recorded;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    recorded.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is a view that is valid only during this call, so the text must be copied.
    recorded.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { logger().sinks().push_back(sink_); }

LogCapture::~LogCapture() {
  auto& sinks = logger().sinks();
  // Removes just this sink, by pointer, so sinks added in the meantime stay.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<LoggedLine> LogCapture::records() const { return sink_->snapshot(); }

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (auto& record : sink_->snapshot()) out.push_back(std::move(record.text));
  return out;
}

std::string LogCapture::text() const {
  std::string out;
  for (const auto& record : sink_->snapshot()) out += record.text + '\n';
  return out;
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(text());
  // A record "a\nb" comes out as the two lines "a" and "b", so contains() cannot match a message
  // that has a line break in it.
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

void LogCapture::clear() { sink_->reset(); }

}  // namespace kora::test
