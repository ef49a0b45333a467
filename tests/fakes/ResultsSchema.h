#pragma once

#include <filesystem>
#include <string>

namespace kora::test {

/// What is wrong with a results file measured against docs/results.schema.json (checked by
/// python3-jsonschema), one problem a line; empty when the file conforms.
std::string resultsSchemaViolations(const std::filesystem::path& resultsFile);

/// The same against another schema of docs/ ("lookup.schema.json").
std::string schemaViolations(const std::string& schema, const std::filesystem::path& file);

}  // namespace kora::test
