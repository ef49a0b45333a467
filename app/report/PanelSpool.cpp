/*
 * Keeps the heading and detail of each host in one temporary file, and only their offsets and
 * lengths in memory, until they are written out. Add appends at the end of the file; Write copies
 * one range back to the sink in pieces.
 */
#include "app/report/PanelSpool.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/Errors.h"

namespace kora {

PanelSpool::PanelSpool() : file_(std::tmpfile()) {
  // tmpfile gives a file without a name (O_TMPFILE where the system has it), removed by the
  // system however the run ends.
  if (!file_) {
    throw KoraError(
        fmt::format("Cannot write report: no temporary file: {}", std::strerror(errno)));
  }
}

PanelSpool::Range PanelSpool::append(std::string_view text) {
  const Range range{end_, text.size()};
  // The first error is remembered and stops all further writing; it is thrown later, by Write. A
  // partial write continues with the remaining text.
  while (failure_.empty() && !text.empty()) {
    const ssize_t n = ::write(fileno(file_.get()), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure_ = std::strerror(errno);
    if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
  }
  end_ += static_cast<long>(range.size);
  return range;
}

void PanelSpool::Add(const std::string& hostname, std::string_view heading,
                     std::string_view detail) {
  const Range headingRange = append(heading);
  // Adding a name again replaces its ranges.
  panels_[hostname] = {headingRange, append(detail)};
}

void PanelSpool::Write(const std::string& hostname, bool detail, const TextSink& out) const {
  auto panel = panels_.find(hostname);
  if (panel == panels_.end()) return;
  if (!failure_.empty()) {
    throw KoraError(fmt::format("Cannot write report: cannot keep a host's panel: {}", failure_));
  }
  const Range range = detail ? panel->second.second : panel->second.first;
  char buffer[1 << 16];
  for (std::size_t done = 0; done < range.size;) {
    // pread leaves the file position alone, so a later append still lands at the end. A range of
    // 150000 bytes takes at least three reads, for example 65536, 65536 and 18928.
    const ssize_t n = pread(fileno(file_.get()), buffer, std::min(sizeof buffer, range.size - done),
                            range.offset + static_cast<long>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw KoraError(fmt::format("Cannot write report: cannot read a host's panel back: {}",
                                  n < 0 ? std::strerror(errno) : "the file is cut short"));
    }
    out(std::string_view(buffer, static_cast<std::size_t>(n)));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace kora
