#pragma once

#include <spdlog/spdlog.h>

namespace kora {

/// The line form of every log record: local time with milliseconds, " - ", the message.
inline constexpr const char* kLogPattern = "%Y-%m-%d %H:%M:%S,%e - %v";

/// Sends every record from debug level up to standard error as "2024-01-31 18:30:05,123 - text".
/// Safe to call more than once; the last call wins.
void setupLogging();

/// The process-wide logger every component writes to.
spdlog::logger& logger();

}  // namespace kora
