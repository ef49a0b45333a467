/*
 * Turns the JSON text of a fixture into the HostFixture a simulated host serves, stopping at the
 * first member found to be unknown, missing or of the wrong type. loadHostFixture reads the file
 * and hands its text to parseHostFixture, which walks the top-level sections through the Section
 * checker and leaves the CLI parts to helpers that compare names with the CLI schema. Errors
 * travel as FixtureError, so a caller gets either a complete fixture or none. The helpers work on
 * references into the parsed document, which has to stay alive until they finish.
 */
#include "sim/HostFixture.h"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <fstream>
#include <set>
#include <sstream>

#include "sim/TovraCliSchema.h"

namespace kora::sim {

namespace json = boost::json;

namespace {

// Does not return, which lets integerAt end on a call to it without a value. Callers build the
// path in dotted form, such as kernelModules[2].name.
[[noreturn]] void bad(const std::string& path, std::string_view what) {
  throw FixtureError(fmt::format("Fixture member {}: {}", path, what));
}

const json::object& objectAt(const json::value& v, const std::string& path) {
  if (!v.is_object()) bad(path, "expected an object");
  return v.get_object();
}

const json::array& arrayAt(const json::value& v, const std::string& path) {
  if (!v.is_array()) bad(path, "expected an array");
  return v.get_array();
}

std::string stringAt(const json::value& v, const std::string& path) {
  if (!v.is_string()) bad(path, "expected a string");
  return std::string(v.get_string());
}

// The parser stores a whole number as int64 when it fits and as uint64 only above that, so the
// second test matters for values built in code. 9223372036854775808 is refused as too large, and
// 4.0 or 1e3 are refused because they are held as doubles.
std::int64_t integerAt(const json::value& v, const std::string& path) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v.get_uint64());
  }
  bad(path, "expected an integer");
}

// Members of an object, checked against the names the section allows.
class Section {
 public:
  // Checks member names at once, while types are checked when a member is read. A misspelt
  // optional member therefore fails here instead of quietly taking its default.
  Section(const json::value& v, std::string path, std::initializer_list<std::string_view> allowed)
      : object_(objectAt(v, path)), path_(std::move(path)) {
    for (const auto& member : object_) {
      bool known = false;
      for (auto name : allowed) known = known || member.key() == name;
      // child reads path_, because the path parameter has already been moved from.
      if (!known) bad(child(member.key()), "unknown member");
    }
  }
  std::string child(std::string_view key) const { return fmt::format("{}.{}", path_, key); }
  const json::value* find(std::string_view key) const { return object_.if_contains(key); }
  const json::value& require(std::string_view key) const {
    const json::value* v = find(key);
    if (!v) bad(child(key), "missing");
    return *v;
  }
  std::string string(std::string_view key) const { return stringAt(require(key), child(key)); }
  // The fallback stands in only for an absent member. A member that is present but null is refused
  // by stringAt.
  std::string string(std::string_view key, std::string fallback) const {
    const json::value* v = find(key);
    return v ? stringAt(*v, child(key)) : fallback;
  }

 private:
  // Declared before path_ because members are initialized in declaration order: objectAt must read
  // the path parameter before path_ takes its text. It refers to the caller's JSON value, so a
  // Section must not outlive it.
  const json::object& object_;
  std::string path_;
};

WireValue str(std::string text) { return WireValue::string(std::move(text)); }

WireValue readAbout(const json::value& v) {
  static constexpr std::string_view kFields[] = {"name",          "fullName", "vendor",
                                                 "version",       "build",    "osType",
                                                 "productLineId", "apiType",  "apiVersion"};
  Section about(v, "about",
                {"name", "fullName", "vendor", "version", "build", "osType", "productLineId",
                 "apiType", "apiVersion"});
  // The result is dropped; the call only refuses a record without a version, the other fields
  // being optional.
  about.require("version");
  WireValue record = WireValue::object("AboutInfo");
  // Walking kFields gives the record a fixed field order, whatever order the JSON uses.
  for (auto name : kFields) {
    if (about.find(name)) record.set(name, str(about.string(name)));
  }
  return record;
}

WireValue readCliRow(const json::value& v, const std::string& path, std::string_view ns,
                     const CliMethod& method) {
  const json::object& row = objectAt(v, path);
  // Unknown columns are looked for first, since the loop over the schema below would simply pass
  // over them.
  for (const auto& member : row) {
    bool known = false;
    for (const auto& field : method.fields) known = known || field.name == member.key();
    if (!known) bad(fmt::format("{}.{}", path, member.key()), "not a column of this command");
  }
  WireValue record = WireValue::object(cliResultWireName(ns, method));
  for (const auto& field : method.fields) {
    const json::value* value = row.if_contains(field.name);
    // A null column counts as absent: the field is left out of the record and its type is not
    // checked.
    if (!value || value->is_null()) continue;
    std::string at = fmt::format("{}.{}", path, field.name);
    if (field.type == "xsd:boolean") {
      if (!value->is_bool()) bad(at, "expected true or false");
      record.set(field.name, WireValue::boolean(value->get_bool()));
    } else if (field.type == "xsd:long") {
      record.set(field.name, WireValue::integer(integerAt(*value, at)));
    } else {
      // Columns of any other type must be written as JSON strings, even when their text is a
      // number.
      record.set(field.name, str(stringAt(*value, at)));
    }
  }
  return record;
}

WireValue readCliResult(const json::value& v, const std::string& path, std::string_view ns,
                        const CliMethod& method) {
  // The schema decides the shape: a command that returns one row takes an object here, and one
  // that returns a list takes an array, which may be empty.
  if (!method.returnsArray) return readCliRow(v, path, ns, method);
  WireValue rows = WireValue::array(arrayTypeOf(cliResultWireName(ns, method)));
  const json::array& items = arrayAt(v, path);
  for (size_t i = 0; i < items.size(); ++i) {
    rows.append(readCliRow(items[i], fmt::format("{}[{}]", path, i), ns, method));
  }
  return rows;
}

void readCliLacks(const json::value& v, HostFixture& fixture) {
  for (const auto& [nsKey, columnsValue] : objectAt(v, "cliLacks")) {
    std::string path = fmt::format("cliLacks.{}", std::string_view(nsKey));
    if (!findCliNamespace(nsKey)) bad(path, "not a CLI namespace of the host");
    const json::array& columns = arrayAt(columnsValue, path);
    // Column names are stored as given, without a check against the schema; only the namespace has
    // to exist.
    std::set<std::string>& lacks = fixture.cliLacks[std::string(nsKey)];
    for (size_t i = 0; i < columns.size(); ++i) {
      lacks.insert(stringAt(columns[i], fmt::format("{}[{}]", path, i)));
    }
  }
}

void readCli(const json::value& v, HostFixture& fixture) {
  for (const auto& [nsKey, methodsValue] : objectAt(v, "cli")) {
    std::string nsPath = fmt::format("cli.{}", std::string_view(nsKey));
    const CliNamespace* ns = findCliNamespace(nsKey);
    if (!ns) bad(nsPath, "not a CLI namespace of the host");
    for (const auto& [methodKey, answerValue] : objectAt(methodsValue, nsPath)) {
      std::string path = fmt::format("{}.{}", nsPath, std::string_view(methodKey));
      const CliMethod* method = nullptr;
      for (const auto& candidate : ns->methods) {
        if (candidate.name == methodKey) method = &candidate;
      }
      if (!method) bad(path, "not a command of this namespace");
      CliAnswer answer;
      // A command without a key parameter has one answer for every call. Otherwise each member
      // name is a value of the key argument and holds the answer for it, so {"a": ..., "b": ...}
      // fills two entries of byKey.
      if (method->keyParam.empty()) {
        answer.always = readCliResult(answerValue, path, ns->ns, *method);
      } else {
        for (const auto& [key, value] : objectAt(answerValue, path)) {
          answer.byKey[std::string(key)] = readCliResult(
              value, fmt::format("{}.{}", path, std::string_view(key)), ns->ns, *method);
        }
      }
      // Stored under the schema's names, the same ones ManagementApi::cliAnswer uses to look the
      // answer up.
      fixture.cli[ns->ns][method->name] = std::move(answer);
    }
  }
}

}  // namespace

// The rules keep the order of the array, which matters because the first rule that matches a call
// wins when faults are applied.
std::vector<FaultRule> parseFaultRules(const json::value& v, const std::string& path,
                                       bool& rejectLogin) {
  std::vector<FaultRule> faults;
  const json::array& items = arrayAt(v, path);
  for (size_t i = 0; i < items.size(); ++i) {
    Section entry(items[i], fmt::format("{}[{}]", path, i),
                  {"on", "kind", "message", "status", "delayMs"});
    std::string kind = entry.string("kind");
    if (kind == "rejectLogin") {
      // The flag is only ever raised: without such an entry the caller's value stays as it was.
      // The entry adds no rule to the list.
      rejectLogin = true;
      continue;
    }
    FaultRule rule;
    rule.on = entry.string("on", "*");
    rule.message = entry.string("message", "Simulated fault");
    if (kind == "soapFault") {
      rule.kind = FaultRule::Kind::SoapFault;
    } else if (kind == "slow") {
      rule.kind = FaultRule::Kind::Slow;
      // A slow rule has no default delay, so delayMs is required for it.
      rule.delay =
          std::chrono::milliseconds(integerAt(entry.require("delayMs"), entry.child("delayMs")));
    } else if (kind == "closeConnection") {
      rule.kind = FaultRule::Kind::CloseConnection;
    } else if (kind == "malformedXml") {
      rule.kind = FaultRule::Kind::MalformedXml;
    } else if (kind == "httpStatus") {
      rule.kind = FaultRule::Kind::HttpStatus;
      // Without a status the rule keeps the 503 of FaultRule.
      if (const json::value* status = entry.find("status")) {
        std::int64_t code = integerAt(*status, entry.child("status"));
        // The range is checked on the 64-bit value, before the cast to int could change it.
        if (code < 100 || code > 599) bad(entry.child("status"), "not an HTTP status");
        rule.status = static_cast<int>(code);
      }
    } else {
      bad(entry.child("kind"), fmt::format("unknown fault kind '{}'", kind));
    }
    faults.push_back(std::move(rule));
  }
  return faults;
}

WireValue parseAboutInfo(const json::value& v) { return readAbout(v); }

HostFixture parseHostFixture(std::string_view text) {
  json::error_code ec;
  // The overload with an error code reports bad syntax without throwing, so it can be turned into
  // a FixtureError.
  json::value root = json::parse(text, ec);
  if (ec) throw FixtureError(fmt::format("Fixture is not JSON: {}", ec.message()));
  Section top(root, "fixture",
              {"about", "login", "hardware", "kernelModules", "options", "disksForKora", "cliLacks",
               "cli", "faults"});
  HostFixture fixture;
  fixture.about = readAbout(top.require("about"));

  Section login(top.require("login"), "login", {"userName", "password"});
  fixture.userName = login.string("userName", "root");
  fixture.password = login.string("password");

  Section hardware(top.require("hardware"), "hardware", {"vendor", "model", "memorySize"});
  fixture.vendor = hardware.string("vendor");
  fixture.model = hardware.string("model");
  fixture.memorySize = integerAt(hardware.require("memorySize"), "hardware.memorySize");

  // Set before the member is looked up, so a host without modules still answers QueryModules with
  // an empty typed array.
  fixture.kernelModules = WireValue::array("ArrayOfKernelModuleInfo");
  if (const json::value* modules = top.find("kernelModules")) {
    const json::array& items = arrayAt(*modules, "kernelModules");
    for (size_t i = 0; i < items.size(); ++i) {
      Section module(items[i], fmt::format("kernelModules[{}]", i), {"name", "version"});
      WireValue record =
          WireValue::object("KernelModuleInfo", {{"name", str(module.string("name"))}});
      if (module.find("version")) record.set("version", str(module.string("version")));
      fixture.kernelModules.append(std::move(record));
    }
  }
  // Options keep their order in the document, and queryOptions lists them in that order.
  if (const json::value* options = top.find("options")) {
    for (const auto& [key, value] : objectAt(*options, "options")) {
      fixture.options.emplace_back(
          std::string(key), stringAt(value, fmt::format("options.{}", std::string_view(key))));
    }
  }
  if (const json::value* disks = top.find("disksForKora")) {
    const json::array& items = arrayAt(*disks, "disksForKora");
    for (size_t i = 0; i < items.size(); ++i) {
      Section disk(items[i], fmt::format("disksForKora[{}]", i),
                   {"canonicalName", "uuid", "state"});
      fixture.disksForKora.push_back(
          {disk.string("canonicalName"), disk.string("uuid"), disk.string("state", "eligible")});
    }
  }
  // The two sections are read independently: cli may give a column that cliLacks names, and
  // invokeCli drops it when answering.
  if (const json::value* lacks = top.find("cliLacks")) readCliLacks(*lacks, fixture);
  if (const json::value* cli = top.find("cli")) readCli(*cli, fixture);
  if (const json::value* faults = top.find("faults"))
    fixture.faults = parseFaultRules(*faults, "faults", fixture.rejectLogin);
  return fixture;
}

HostFixture loadHostFixture(const std::string& path) {
  // Binary mode keeps the bytes as they are, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FixtureError(fmt::format("Cannot read fixture {}", path));
  std::ostringstream text;
  // An empty file leaves the text empty, which the parser then refuses as not being JSON.
  text << in.rdbuf();
  try {
    return parseHostFixture(text.str());
  } catch (const FixtureError& e) {
    // Puts the file in front of the member path, as parseHostFixture knows only the text.
    throw FixtureError(fmt::format("{}: {}", path, e.what()));
  }
}

}  // namespace kora::sim
