#pragma once

#include <boost/json/array.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kora {

/// Reads the HP tool's "ctrl all show config detail" listing: blocks by indent (0 the
/// controller, 3 its key/values and section headers, 6 the section's entries, 9 a drive's or
/// logical drive's key/values). Every line is taken for what its indent and words say, so a
/// truncated or garbled listing gives fewer or emptier maps, never a failure.
class KoraHpssacliParser {
 public:
  /// One map per controller block: "name", its key/values, "cages", "hbaDrives", "arrays" and
  /// "sepInfo" as found.
  static boost::json::array Parse(const std::vector<std::string>& lines);
  /// The same for a whole listing text, split at line feeds.
  static boost::json::array ParseText(std::string_view text);
  /// The same for a file; throws std::system_error when it cannot be read.
  static boost::json::array ParseFile(const std::string& filename);

  /// The lines of a text, split at line feeds.
  static std::vector<std::string> splitLines(std::string_view text);
};

}  // namespace kora
