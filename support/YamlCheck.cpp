/*
 * Runs libyaml's event parser over a text and stops at the first thing that is wrong. The loop
 * keeps two counters, open collections and documents started, and drops what the events hold. A
 * parser failure is turned into a line and a message instead. A text with no document passes,
 * since the stream then ends without a document start.
 */
#include "support/YamlCheck.h"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <memory>

namespace kora {

namespace {

int lineAt(std::string_view text, std::size_t offset) {
  // An offset past the end counts the newlines of the whole text.
  offset = std::min(offset, text.size());
  return 1 +
         static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

YamlProblem parserProblem(const yaml_parser_t& parser, std::string_view text) {
  // The reader stops at a byte before any token, so it gives an offset and the byte, not a mark.
  if (parser.error == YAML_READER_ERROR) {
    std::string message = parser.problem ? parser.problem : "unreadable text";
    if (parser.problem_value >= 0) message += fmt::format(": byte 0x{:02x}", parser.problem_value);
    return {lineAt(text, parser.problem_offset), message};
  }
  std::string message = parser.problem ? parser.problem : "the text is not YAML";
  if (parser.context)
    message += fmt::format(" {} (from line {})", parser.context, parser.context_mark.line + 1);
  // libyaml's marks count lines from 0.
  return {static_cast<int>(parser.problem_mark.line) + 1, message};
}

}  // namespace

std::optional<YamlProblem> CheckYamlText(std::string_view text) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return YamlProblem{1, "out of memory"};
  std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> guard(&parser, yaml_parser_delete);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  int depth = 0;
  int documents = 0;
  for (;;) {
    yaml_event_t event;
    // The problem is built before the guard deletes the parser it is read from.
    if (!yaml_parser_parse(&parser, &event)) return parserProblem(parser, text);
    const yaml_event_type_t type = event.type;
    const int line = static_cast<int>(event.start_mark.line) + 1;
    // Deleting clears the event, so its type and line are copied out first.
    yaml_event_delete(&event);
    switch (type) {
      case YAML_STREAM_END_EVENT:
        return std::nullopt;
      case YAML_DOCUMENT_START_EVENT:
        if (++documents > 1) return YamlProblem{line, "a second document; the file must be one"};
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        // 32 open levels pass; the 33rd is refused at the line where it starts.
        if (++depth > kMaxYamlDepth)
          return YamlProblem{line, fmt::format("nested deeper than {} levels", kMaxYamlDepth)};
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        --depth;
        break;
      default:
        break;
    }
  }
}

}  // namespace kora
