#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/verdicts/HostPlacement.h"
#include "app/verdicts/QualifyFor.h"

namespace kora {

/// The run's arguments: filled by the command line, completed by the prompts.
struct RunArguments {
  std::optional<std::vector<std::string>> hostname;
  /// A file naming more hosts, one a line; they come after those of `hostname`.
  std::optional<std::string> hosts_file;
  std::string username = "root";
  std::optional<std::string> password;
  std::optional<std::string> hcl_url;
  bool no_ssl_verify = false;
  std::optional<std::string> password_file;
  /// Never prompt or pause; the exit status tells the result.
  bool non_interactive = false;
  /// Where the results go as JSON; a relative path is taken inside `output_dir`.
  std::optional<std::string> json;
  /// Where the results go as CSV; a relative path is taken inside `output_dir`.
  std::optional<std::string> csv;
  /// Where the shopping list of the planned changes goes as CSV; as `csv`.
  std::optional<std::string> plan_csv;
  /// Where the results go as Prometheus metrics; a relative path is taken inside `output_dir`.
  std::optional<std::string> prometheus;
  /// Where the results go as JUnit XML; a relative path is taken inside `output_dir`.
  std::optional<std::string> junit;
  /// Look the list up instead of checking hosts: `lookup_query` (PCI ids or words of a model
  /// name), or the list itself when there is none.
  bool lookup = false;
  std::optional<std::string> lookup_query;
  /// The waivers file (YAML), read before any host is contacted.
  std::optional<std::string> waivers;
  /// The JSON results of an earlier run to compare with, read before any host is contacted.
  std::optional<std::string> compare;
  std::string output_dir = ".";
  /// Hosts visited at once; 1 visits them one after another.
  unsigned parallel = 1;
  /// The longest one host's visit may take; none beyond the transport's own limits when absent.
  std::optional<std::chrono::milliseconds> host_timeout;
  /// Log only warnings, errors, the progress lines and the closing summary.
  bool quiet = false;
  /// Results files of earlier runs to make one report of, instead of checking hosts.
  std::optional<std::vector<std::string>> from_json;
  /// The release to plan an upgrade for, as given; the run replaces it with the list's own name
  /// once the list is in place.
  std::optional<std::string> target_release;
  /// Which cluster kind makes a host count as qualified.
  QualifyFor qualify_for = QualifyFor::any;
  /// The known hosts file; KnownHosts::DefaultFile() when absent.
  std::optional<std::string> known_hosts;
  /// Record the certificate of a host the known hosts file lacks, and trust it.
  bool trust_new = false;
  /// A host whose lines leave the known hosts file before anything else is done.
  std::optional<std::string> forget_host;
  /// Print the hosts' fingerprints as known hosts lines instead of checking them.
  bool fingerprint = false;
  /// Only a list of this SHA-256 (64 hexadecimal digits) is used.
  std::optional<std::string> hcl_sha256;
  /// Where each host sits, for the hosts whose datacenter or cluster the run knows.
  HostPlacements placements;
  /// A central server (Orvel), ADDRESS[:PORT], whose inventory gives hosts to check through it.
  std::optional<std::string> orvel;
  /// The central server's own user and password (not the hosts').
  std::string orvel_username = "administrator";
  std::optional<std::string> orvel_password;
  std::optional<std::string> orvel_password_file;
  /// Shell patterns choosing the central server's clusters (by name or "datacenter/cluster") and
  /// datacenters; all when empty.
  std::vector<std::string> clusters;
  std::vector<std::string> datacenters;
  /// The clusters chosen in the central server's inventory, those without hosts too, so that an
  /// empty cluster is told rather than left out.
  std::vector<HostPlacement> chosen_clusters;
};

/// True when some output is made from the hosts' checked records (--json, --csv, --junit,
/// --compare, or clusters to judge), so that the visits must keep them.
bool KeepsCheckedRecords(const RunArguments& args);

/// The program's version, from the build.
std::string ProgramVersion();

/// What parsing decided: arguments to run with, or an exit status (help or version shown, or
/// usage error).
struct ParseOutcome {
  std::optional<RunArguments> args;
  int exitStatus = 0;
};

/// The usage line, the option list and the exit-status table, as -h prints them.
std::string CreateParser();

/// Parses argv (program name first). Help goes to `out` with status 0; an unknown option, a
/// missing value or a stray argument prints the usage and the error to `err` with status 2.
/// Unambiguous prefixes of option names are accepted; a prefix that named one option before
/// the later ones were added keeps naming it.
ParseOutcome ParseArguments(const std::vector<std::string>& argv, std::ostream& out,
                            std::ostream& err);

/// Prints the usage and "kora-hcl-check: error: <message>" to `err`; returns the status 2.
int ReportUsageError(std::ostream& err, std::string_view message);

/// For a bad value of an option the usage says nothing about: prints "kora-hcl-check: error:
/// <message>" and a one-line hint to --help to `err`; returns the status 2.
int ReportValueError(std::ostream& err, std::string_view message);

}  // namespace kora
