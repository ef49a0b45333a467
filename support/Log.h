#pragma once

#include <spdlog/formatter.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace kora {

/// The line form of every log record: local time with milliseconds, " - ", the message.
inline constexpr const char* kLogPattern = "%Y-%m-%d %H:%M:%S,%e - %v";

/// The form of the log's lines: kLogPattern, a record of several lines giving one log line per
/// line, each with the record's time.
std::unique_ptr<spdlog::formatter> makeLogFormatter();

/// Sends every record from debug level up to standard error as "2024-01-31 18:30:05,123 - text".
/// Safe to call more than once; the last call wins.
void setupLogging();

/// The process-wide logger every component writes to.
spdlog::logger& logger();

/// Inside a catch block: writes the message, then the failure being handled with its nested
/// causes on the following lines ("logged with its trace").
void logWithTrace(spdlog::logger& log, spdlog::level::level_enum level, std::string_view message);

}  // namespace kora
