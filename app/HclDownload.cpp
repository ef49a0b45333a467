#include "app/HclDownload.h"

#include <boost/json.hpp>

#include "support/Errors.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace kora {

namespace {

// Until the list database exists, a local list is only read and parsed.
void installFromFile(const std::string& path) { boost::json::parse(readFile(path)); }

void installFromUrl(const std::string& url) {
  throw KoraError("Downloading the list is not available: " + url);
}

}  // namespace

bool IsLocalPath(const std::string& value) { return value.rfind("http", 0) != 0; }

void UpdateHclUntilSuccessful(std::string urlOrPath, Console& console) {
  while (true) {
    if (IsLocalPath(urlOrPath)) {
      installFromFile(urlOrPath);
      return;
    }
    logger().info("Downloading latest HCL DB ...");
    try {
      installFromUrl(urlOrPath);
      return;
    } catch (const std::exception& e) {
      logger().debug("Exception message: {}", describeException(e));
      logger().error("Problem with getting HCL DB by url: {}", urlOrPath);
    }
    console.write(
        "Enter a valid URL for the HCL (http://path/to/hcl.db or absolute local file path) or "
        "Ctrl-C to exit: ");
    urlOrPath = console.readLine();
  }
}

void DownloadHclUpdates(const std::string& urlOrPath, Console& console) {
  UpdateHclUntilSuccessful(urlOrPath, console);
}

}  // namespace kora
