#pragma once

#include <filesystem>
#include <string>

namespace kora::test {

/// What is wrong with a results file measured against docs/results.schema.json (checked by
/// python3-jsonschema), one problem a line; empty when the file conforms.
std::string resultsSchemaViolations(const std::filesystem::path& resultsFile);

}  // namespace kora::test
