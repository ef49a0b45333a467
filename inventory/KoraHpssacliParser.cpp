/*
 * Turns the tool's indented text listing into a JSON array of controllers. Lines are read one at a
 * time, and the indent decides the level: 0 starts a controller, 3 a property or section header, 6
 * an entry and 9 a detail of a drive. The pieces being read are held in optional members and are
 * moved into their parent when a blank line, a new header or the end of input closes them. Closing
 * runs from the inside out: block, section, controller.
 */
#include "inventory/KoraHpssacliParser.h"

#include <boost/json/object.hpp>
#include <optional>

#include "support/FileUtil.h"

namespace kora {

namespace {

using boost::json::array;
using boost::json::object;

/// A key/value line: key and value split at the first ": ", or the whole text as key and true.
void addKeyValue(object& map, std::string_view text) {
  // The space matters: "PCI Address (Domain:Bus:Device.Function): 0000:3B:00.0" has earlier
  // colons, but splits after the closing bracket. A repeated key overwrites the earlier value.
  std::size_t colon = text.find(": ");
  if (colon == std::string_view::npos)
    map[text] = true;
  else
    map[text.substr(0, colon)] = text.substr(colon + 2);
}

// The array under the key, created when absent. A value of another type already stored there is
// replaced.
array& arrayMember(object& map, std::string_view key) {
  boost::json::value& slot = map[key];
  if (!slot.is_array()) slot = array();
  return slot.get_array();
}

class Parser {
 public:
  array parse(const std::vector<std::string>& lines) {
    for (const std::string& raw : lines) line(raw);
    // No later line closes the last controller, so it is closed here. The result is then moved
    // out, which is why Parse makes a new Parser for each call.
    endController();
    return std::move(controllers_);
  }

 private:
  void line(std::string_view text) {
    // Trailing blanks include the carriage return, so listings with CRLF line ends read the same.
    std::size_t end = text.find_last_not_of(" \t\r\n\f\v");
    text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    if (text.empty()) {
      // Blank lines are just counted; they take effect at the next line with text, when its indent
      // is known.
      ++emptyRun_;
      return;
    }
    std::size_t indent = text.find_first_not_of(' ');
    text.remove_prefix(indent);
    if (emptyRun_ > 0) {
      if (emptyRun_ == 1) endBlock();
      // The first blank line followed by indent 3 ends the controller's own properties. This moves
      // section_ from 1 to 2 before the switch, so the same line is already read as a section
      // header.
      if (indent == 3 && section_ == 1) endSection();
      emptyRun_ = 0;
    }
    switch (indent) {
      case 0:
        endController();
        controller_["name"] = text;
        ++section_;
        break;
      case 3:
        sectionLine(text);
        break;
      case 6:
        entryLine(text);
        break;
      case 9:
        if (drive_) addKeyValue(*drive_, text);
        if (logical_) addKeyValue(*logical_, text);
        break;
      default:
        break;
    }
  }

  void sectionLine(std::string_view text) {
    // section_ is 0 before any controller, 1 among its own properties and 2 or more among its
    // sections.
    if (section_ == 1) {
      addKeyValue(controller_, text);
      return;
    }
    if (section_ < 2) return;
    auto has = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
    // The order of these tests matters because they look for substrings: "Enclosure SEP" also
    // contains "SEP", so it has to be caught here before the plain SEP case.
    if (has("Drive Cage") || has("Enclosure SEP")) {
      endSection();
      cage_ = object{{"cage", text}};
    } else if (has("Physical Drives") && cage_) {
      (*cage_)["physDrives"] = array();
    } else if (has("HBA Drives")) {
      startDriveList("HBA");
    } else if (has("unassigned")) {
      startDriveList("unassigned");
    } else if (has("Array")) {
      startDriveList("Array");
      // Set after startDriveList, whose endSection call would otherwise store and reset it at
      // once.
      array_ = object{{"id", text}};
    } else if (has("SEP")) {
      endSection();
      sep_ = object{};
      (*sep_)["id"] = text;
    } else {
      // An unknown header still closes the open section, so the entries below it are dropped
      // rather than added to the previous one.
      endSection();
    }
  }

  void startDriveList(const char* kind) {
    endSection();
    driveKind_ = kind;
    drives_ = array();
  }

  void entryLine(std::string_view text) {
    auto has = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
    if (cage_) {
      if (boost::json::value* phys = cage_->if_contains("physDrives"); phys && phys->is_array())
        phys->get_array().emplace_back(text);
      else
        addKeyValue(*cage_, text);
    }
    // The drive is stored when endBlock runs, so the blank line between entries is what keeps the
    // next drive from replacing this one.
    if (drives_ && has("physicaldrive")) drive_ = object{{"id", text}, {"type", driveKind_}};
    if (array_ && has("Logical Drive")) logical_ = object{{"id", text}};
    if (array_ && !has("Logical Drive") && !has("physicaldrive")) addKeyValue(*array_, text);
    if (sep_) addKeyValue(*sep_, text);
  }

  // Moves a finished drive or logical drive into its open parent. It has to run while drives_ and
  // array_ are still set, so endSection calls it first.
  void endBlock() {
    if (drive_ && drives_) drives_->push_back(std::move(*drive_));
    drive_.reset();
    if (logical_ && array_) arrayMember(*array_, "logicalDrives").push_back(std::move(*logical_));
    logical_.reset();
  }

  void endSection() {
    endBlock();
    ++section_;
    if (cage_) arrayMember(controller_, "cages").push_back(std::move(*cage_));
    cage_.reset();
    if (drives_) {
      // Drives of HBA, unassigned and array sections all end up in this one list, told apart by
      // their "type". A section without drives still creates the list.
      array& hbaDrives = arrayMember(controller_, "hbaDrives");
      for (auto& drive : *drives_) hbaDrives.push_back(std::move(drive));
    }
    drives_.reset();
    drive_.reset();
    if (array_) arrayMember(controller_, "arrays").push_back(std::move(*array_));
    array_.reset();
    logical_.reset();
    // A controller has one sepInfo, so a later SEP section replaces an earlier one.
    if (sep_) controller_["sepInfo"] = std::move(*sep_);
    sep_.reset();
  }

  void endController() {
    endSection();
    // The first controller line also gets here with nothing collected yet; the check keeps an
    // empty controller out of the result.
    if (!controller_.empty()) controllers_.push_back(std::move(controller_));
    controller_ = object();
    // endSection has just raised the count, so it is reset last; the name line then makes it 1.
    section_ = 0;
  }

  array controllers_;
  object controller_;
  int section_ = 0;
  int emptyRun_ = 0;
  std::optional<object> cage_;
  std::optional<array> drives_;
  std::string driveKind_;
  std::optional<object> drive_;
  std::optional<object> sep_;
  std::optional<object> array_;
  std::optional<object> logical_;
};

}  // namespace

boost::json::array KoraHpssacliParser::Parse(const std::vector<std::string>& lines) {
  return Parser().parse(lines);
}

boost::json::array KoraHpssacliParser::ParseText(std::string_view text) {
  return Parse(splitLines(text));
}

boost::json::array KoraHpssacliParser::ParseFile(const std::string& filename) {
  return ParseText(readFile(filename));
}

std::vector<std::string> KoraHpssacliParser::splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes the end of the text, so "a\n" gives "a" and an empty line, and an
  // empty text gives one empty line. The parser counts these as blank lines.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace kora
