#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/report/ReportPage.h"

namespace kora {

/// The panels of a run's hosts, kept out of memory until the page is written: each host's
/// heading and detail go to an anonymous temporary file as its visit ends, and are read back
/// piece by piece as the page is written. A host added twice keeps its last panel.
class PanelSpool : public PanelSource {
 public:
  /// Throws KoraError when no temporary file can be made.
  PanelSpool();

  /// Keeps the host's panel. A failed write is remembered and thrown by Write, so that the
  /// visits go on and the report step fails as a failed report write does.
  void Add(const std::string& hostname, std::string_view heading, std::string_view detail);

  /// Throws KoraError when the panels could not be kept or read back.
  void Write(const std::string& hostname, bool detail, const TextSink& out) const override;

 private:
  struct Range {
    long offset = 0;
    std::size_t size = 0;
  };
  struct Deleter {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  Range append(std::string_view text);

  std::unique_ptr<std::FILE, Deleter> file_;
  long end_ = 0;
  std::map<std::string, std::pair<Range, Range>> panels_;
  std::string failure_;
};

}  // namespace kora
