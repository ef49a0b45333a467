#include "app/visits/HostLogBlock.h"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>

#include "support/Log.h"

namespace kora {

namespace {

thread_local std::vector<spdlog::details::log_msg_buffer>* heldRecords = nullptr;

// Keeps the records of a thread that holds a block; passes every other record to the sinks the
// logger had.
class HoldBackSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit HoldBackSink(std::vector<spdlog::sink_ptr> sinks) : sinks_(std::move(sinks)) {}

  /// Writes a held record, whichever thread holds what.
  void write(const spdlog::details::log_msg& msg) {
    std::lock_guard lock(mutex_);
    forward(msg);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (heldRecords) {
      heldRecords->emplace_back(msg);
      return;
    }
    forward(msg);
  }
  void flush_() override {
    if (heldRecords) return;
    for (auto& target : sinks_) target->flush();
  }
  void set_pattern_(const std::string& pattern) override {
    for (auto& target : sinks_) target->set_pattern(pattern);
  }
  void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
    for (auto& target : sinks_) target->set_formatter(formatter->clone());
  }

 private:
  void forward(const spdlog::details::log_msg& msg) {
    for (auto& target : sinks_) {
      if (target->should_log(msg.level)) target->log(msg);
    }
  }

  std::vector<spdlog::sink_ptr> sinks_;
};

HoldBackSink* installedSink(spdlog::logger& log) {
  auto& sinks = log.sinks();
  if (sinks.size() != 1) return nullptr;
  return dynamic_cast<HoldBackSink*>(sinks.front().get());
}

}  // namespace

void HostLogBlock::Install() {
  spdlog::logger& log = logger();
  if (installedSink(log)) return;
  auto sink = std::make_shared<HoldBackSink>(log.sinks());
  log.sinks().assign({sink});
}

HostLogBlock::HostLogBlock() : outer_(heldRecords) { heldRecords = &records_; }

HostLogBlock::~HostLogBlock() {
  if (heldRecords == &records_) heldRecords = outer_;
}

std::vector<spdlog::details::log_msg_buffer> HostLogBlock::Release() {
  if (heldRecords == &records_) heldRecords = outer_;
  return std::move(records_);
}

void HostLogBlock::Write(const std::vector<spdlog::details::log_msg_buffer>& records) {
  spdlog::logger& log = logger();
  HoldBackSink* sink = installedSink(log);
  for (const auto& record : records) {
    if (sink) {
      sink->write(record);
    } else {
      for (auto& other : log.sinks()) other->log(record);
    }
  }
  log.flush();
}

void HostLogBlock::Pass(std::vector<spdlog::details::log_msg_buffer> records) {
  if (!heldRecords) {
    Write(records);
    return;
  }
  for (auto& record : records) heldRecords->push_back(std::move(record));
}

}  // namespace kora
