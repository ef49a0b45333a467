/*
 * Checks a JSON file against a schema from the source tree's docs directory with a Python script,
 * returning one line per violation and empty text when there are none.
 */
#include "fakes/ResultsSchema.h"

#include "fakes/ProgramRun.h"

namespace kora::test {

namespace {

// A malformed schema raises in check_schema and so gives a nonzero status, not a violation line. A
// violation at the document's root has an empty path, so its line starts with ": ".
constexpr const char* kValidate = R"(
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
results = json.load(open(sys.argv[2]))
for error in jsonschema.Draft202012Validator(schema).iter_errors(results):
    print("/".join(str(p) for p in error.absolute_path) + ": " + error.message)
)";

}  // namespace

std::string resultsSchemaViolations(const std::filesystem::path& resultsFile) {
  return schemaViolations("results.schema.json", resultsFile);
}

std::string schemaViolations(const std::string& schema, const std::filesystem::path& file) {
  ProgramRun run;
  run.args = {"-c", kValidate, KORA_SOURCE_DIR "/docs/" + schema, file.string()};
  const ProgramResult result = runProgram("/usr/bin/python3", run);
  if (result.exitStatus != 0) return "the validator failed: " + result.err;
  return result.out;
}

}  // namespace kora::test
