#pragma once

#include <string>

namespace kora::test {

/// What `promtool check metrics` says of the metrics text: empty when it takes it without a
/// complaint, else its exit status and output.
std::string PromtoolProblems(const std::string& metrics);

/// What Debian's node exporter serves on /metrics with only its textfile collector, reading
/// `directory`, on a loopback port of its own; the empty text, with a test failure, when it does
/// not start or answer.
std::string ScrapeTextfileCollector(const std::string& directory);

/// The JUnit file as Python's junitparser reads it: "tests=N failures=N errors=N skipped=N", then
/// one line per test case, "<classname>|<name>|<result>|<message>" (result "passed", "failure",
/// "error" or "skipped"); or what went wrong.
std::string JunitAsRead(const std::string& path);

}  // namespace kora::test
