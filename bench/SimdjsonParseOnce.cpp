// The reference for parsing alone: simdjson's DOM parse of a file, then exit.
// Usage: simdjson-parse-once LIST
#include <simdjson.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIST\n", argv[0]);
    return 2;
  }
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (auto error = parser.load(argv[1]).get(document)) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 1;
  }
  return document.is_object() ? 0 : 1;
}
