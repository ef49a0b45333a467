/*
 * Keeps one process-wide set of override values, filled by load or set and read through get,
 * options or raiseExceptionWhen. A single State object holds the defaults, the current options and
 * the last file name given to load. Loading merges into the current options instead of replacing
 * them, so reset has to come first when older overrides must not survive.
 */
#include "support/KoraHealthStressOptions.h"

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>

#include "support/FileUtil.h"
#include "support/Log.h"

namespace kora {

namespace json = boost::json;

namespace {

json::object makeDefaults() {
  json::object d;
  d["kora.health.disabled"] = false;
  // The key exists with a null value, so get returns a null value for it rather than nullopt, and
  // isTruthy counts it as false.
  d["kora.health.system.version.overwrite"] = nullptr;
  return d;
}

struct State {
  json::object defaults = makeDefaults();
  json::object options = makeDefaults();
  std::optional<std::string> loadedFrom;
};

// The object is built on the first call, so code that runs during static initialization can use it
// too.
State& state() {
  static State s;
  return s;
}

}  // namespace

void KoraHealthStressOptions::load(const std::string& fileName) {
  State& s = state();
  // Kept before the file is read: after a failed load, save without a name still writes to this
  // file.
  s.loadedFrom = fileName;
  std::string text;
  try {
    text = readFile(fileName);
  } catch (const std::system_error& e) {
    int err = e.code().value();
    if (err == ENOENT) {
      logger().info("Stress file is not existed");
    } else {
      logger().warn("I/O error on stress file: {} - {}", err, std::strerror(err));
    }
    return;
  }
  json::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec) {
    logger().warn("Unexpected error on stress file: {}", "JSONDecodeError");
    return;
  }
  // Tested before the merge, so a file that holds an array, for example, changes no option.
  if (!parsed.is_object()) {
    logger().warn("Unexpected error on stress file: {}", "TypeError");
    return;
  }
  for (auto& member : parsed.as_object()) s.options[member.key()] = member.value();
}

void KoraHealthStressOptions::save(const std::optional<std::string>& fileName) {
  const State& s = state();
  // A name passed here serves this call only; loadedFrom stays as it was.
  std::optional<std::string> target = fileName ? fileName : s.loadedFrom;
  if (!target) throw KoraError("No stress file name given and none loaded");
  try {
    writeFile(*target, json::serialize(s.options));
  } catch (const std::system_error& e) {
    throw KoraError("Cannot write stress file: " + std::string(e.what()));
  }
}

std::optional<json::value> KoraHealthStressOptions::get(const std::string& key) {
  const auto& options = state().options;
  auto it = options.find(key);
  if (it == options.end()) return std::nullopt;
  return it->value();
}

void KoraHealthStressOptions::set(const std::string& key, json::value value) {
  state().options[key] = std::move(value);
}

// Copies the defaults, so later changes to the options leave them intact.
void KoraHealthStressOptions::reset() { state().options = state().defaults; }

void KoraHealthStressOptions::raiseExceptionWhen(const std::string& key) {
  auto value = get(key);
  if (!value || !isTruthy(*value)) return;
  // A string goes out without JSON quotes, other values as JSON text: "disk" gives disk and true
  // gives true.
  throw InjectedException(value->is_string() ? std::string(value->as_string())
                                             : json::serialize(*value));
}

const json::object& KoraHealthStressOptions::defaults() { return state().defaults; }
const json::object& KoraHealthStressOptions::options() { return state().options; }
const std::optional<std::string>& KoraHealthStressOptions::loadedFrom() {
  return state().loadedFrom;
}

bool KoraHealthStressOptions::isTruthy(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return false;
    case json::kind::bool_:
      return value.get_bool();
    case json::kind::int64:
      return value.get_int64() != 0;
    case json::kind::uint64:
      return value.get_uint64() != 0;
    case json::kind::double_:
      return value.get_double() != 0.0;
    case json::kind::string:
      // Only emptiness counts, so the texts "false" and "0" are true.
      return !value.get_string().empty();
    case json::kind::array:
      return !value.get_array().empty();
    case json::kind::object:
      return !value.get_object().empty();
  }
  return false;
}

}  // namespace kora
