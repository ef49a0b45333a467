/*
 * Joins the hosts of several results files into one set with one result per host.
 * LoadResultsToMerge reads each path, ReadResultsToMerge turns its text into a MergedResults of
 * one file, and MergeResults folds those together. The order of the files matters: it settles ties
 * between runs and where each host stands. A limit that is passed or a file that is refused ends
 * the whole merge with MergeError, so no partial result is returned.
 */
#include "app/results/MergedResults.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "app/results/ResultsCodec.h"
#include "app/visits/HostAddress.h"
#include "support/Html.h"
#include "support/Log.h"

namespace kora {

namespace {

// Adds to the caller's running total and throws once it passes the limit: a sum of exactly
// kMaxMergedHosts is accepted, one more is not.
void countHosts(std::size_t& total, std::size_t more, const std::string& file) {
  total += more;
  if (total > kMaxMergedHosts)
    throw MergeError(fmt::format("Cannot merge {}: the files hold more than {} hosts together",
                                 file, kMaxMergedHosts));
}

// Logs the warning and returns its text.
std::string warnSameHost(const HostResult& kept, const HostResult& later, bool laterWins) {
  // Both hosts must have an origin here. On equal run times the caller passes laterWins as true,
  // which is why the text can say "named later".
  const ResultOrigin& used = laterWins ? *later.origin : *kept.origin;
  const std::string why = kept.origin->runTime == later.origin->runTime
                              ? fmt::format(
                                    "both runs ended at the same time, so the one of {} "
                                    "(named later) is used",
                                    used.file)
                              : fmt::format("the newer run, of {}, is used", used.file);
  std::string text =
      fmt::format("Host {} of {} (run {}) and host {} of {} (run {}) are one host; {}",
                  kept.hostname, kept.origin->file, IsoUtc(kept.origin->runTime), later.hostname,
                  later.origin->file, IsoUtc(later.origin->runTime), why);
  logger().warn("{}", text);
  return text;
}

}  // namespace

MergedResults ReadResultsToMerge(std::string_view text, const std::string& file,
                                 QualifyFor qualifyFor) {
  try {
    StoredResults stored = ReadResults(text, /*requireRecords=*/true, qualifyFor);
    // Thrown as PreviousResultsError so that the catch below puts the file's name before it, as
    // for ReadResults' own errors.
    if (stored.hosts.size() > kMaxMergedHosts)
      throw PreviousResultsError(fmt::format("holds more than {} hosts", kMaxMergedHosts));
    MergedResults read;
    read.files.push_back(file);
    read.testOverrides = std::move(stored.run.testOverrides);
    read.waivers = std::move(stored.run.waivers);
    for (RunNote& note : stored.run.notes)
      read.notes.push_back({std::move(note.kind), fmt::format("{}: {}", file, note.text)});
    for (HostResult& host : stored.hosts) {
      host.origin->file = file;
      // Each run's changes were since its own previous run; a merge compares afresh.
      host.changes.reset();
      read.hosts.push_back(std::move(host));
    }
    return read;
  } catch (const PreviousResultsError& e) {
    throw MergeError(fmt::format("Cannot merge {}: {}", file, e.what()));
  }
}

MergedResults MergeResults(std::vector<MergedResults> files) {
  MergedResults merged;
  // Maps a host's key to its index in merged.hosts; an index stays right when the vector grows,
  // where a reference would not.
  std::map<std::pair<std::string, int>, std::size_t> position;
  std::size_t total = 0;
  std::size_t named = 0;
  // Held apart so that these notes can follow the "mergedFrom" note, which is added after the
  // loop.
  std::vector<RunNote> sameHost;
  for (MergedResults& file : files) {
    countHosts(total, file.hosts.size(), fmt::format("{}", fmt::join(file.files, ", ")));
    merged.files.insert(merged.files.end(), file.files.begin(), file.files.end());
    std::move(file.notes.begin(), file.notes.end(), std::back_inserter(merged.notes));
    for (std::string& key : file.testOverrides) {
      if (std::find(merged.testOverrides.begin(), merged.testOverrides.end(), key) ==
          merged.testOverrides.end())
        merged.testOverrides.push_back(std::move(key));
    }
    // A file with an empty waiver list still makes the merged list present.
    if (file.waivers) {
      if (!merged.waivers) merged.waivers.emplace();
      for (Waiver& waiver : *file.waivers)
        if (std::find(merged.waivers->begin(), merged.waivers->end(), waiver) ==
            merged.waivers->end())
          merged.waivers->push_back(std::move(waiver));
    }
    for (HostResult& host : file.hosts) {
      // emplace leaves an existing entry alone, so a repeated host yields the index of its first
      // mention.
      auto [found, added] = position.emplace(HostKey(host.hostname), merged.hosts.size());
      if (added) {
        merged.hosts.push_back(std::move(host));
        continue;
      }
      HostResult& kept = merged.hosts[found->second];
      // `kept` is the winner so far: of runs ended at 10:00, 12:00 and 11:00, the second replaces
      // the first and the third loses to the second.
      const bool laterWins = host.origin->runTime >= kept.origin->runTime;
      // A name given twice to one run was checked once; only different runs or spellings are
      // worth a word.
      if (kept.origin->file != host.origin->file || kept.hostname != host.hostname) {
        // Counts past the limit too: 13 such entries give ten notes and then one for "3 more
        // entries".
        if (++named <= kSameHostWarnings)
          sameHost.push_back({"sameHost", warnSameHost(kept, host, laterWins)});
      }
      // Must follow the warning, which reads both hosts. The winner takes over the first mention's
      // place.
      if (laterWins) kept = std::move(host);
    }
  }
  if (named > kSameHostWarnings) {
    sameHost.push_back({"sameHost", fmt::format("{} more entries name a host that another file "
                                                "names too; each host comes from its newest run",
                                                named - kSameHostWarnings)});
    logger().warn("{}", sameHost.back().text);
  }
  merged.notes.push_back(
      {"mergedFrom",
       fmt::format("Merged from {} results file{}: {}", merged.files.size(),
                   merged.files.size() == 1 ? "" : "s", fmt::join(merged.files, ", "))});
  std::move(sameHost.begin(), sameHost.end(), std::back_inserter(merged.notes));
  if (merged.hosts.empty())
    throw MergeError(
        fmt::format("Cannot merge {}: no host in them", fmt::join(merged.files, ", ")));
  return merged;
}

MergedResults LoadResultsToMerge(const std::vector<std::string>& paths, QualifyFor qualifyFor) {
  if (paths.size() > kMaxMergedFiles)
    throw MergeError(fmt::format("Cannot merge {} results files: at most {} at once", paths.size(),
                                 kMaxMergedFiles));
  std::vector<MergedResults> files;
  std::size_t total = 0;
  for (const std::string& path : paths) {
    std::string text;
    try {
      text = ReadResultsFile(path);
    } catch (const PreviousResultsError& e) {
      throw MergeError(fmt::format("Cannot merge {}: {}", path, e.what()));
    }
    files.push_back(ReadResultsToMerge(text, path, qualifyFor));
    // Counted after each file so that too many hosts stop the reading early; MergeResults counts
    // again for callers that bring their own files.
    countHosts(total, files.back().hosts.size(), path);
  }
  return MergeResults(std::move(files));
}

}  // namespace kora
