/*
 * Hands produced output to outside programs that read its format, and returns what they make of it
 * as text. The promtool and junitparser checks run a program to its end and report a failure in
 * the returned text. The scrape instead starts a background server, polls its port until it
 * accepts, fetches one page, and records a test failure when that goes wrong.
 */
#include "fakes/OutputConsumers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "fakes/LoopbackPort.h"
#include "fakes/ProgramRun.h"
#include "fakes/TempDir.h"
#include "support/FileUtil.h"

namespace kora::test {

std::string PromtoolProblems(const std::string& metrics) {
  ProgramRun check;
  check.args = {"check", "metrics"};
  check.input = metrics;
  const ProgramResult result = runProgram("/usr/bin/promtool", check);
  // Any output counts as a problem even with status 0, so a mere warning is reported too.
  if (result.exitStatus == 0 && result.out.empty() && result.err.empty()) return "";
  return fmt::format("promtool: status {}\n{}{}", result.exitStatus, result.out, result.err);
}

std::string ScrapeTextfileCollector(const std::string& directory) {
  const int port = FreeLoopbackPort();
  // The destructor stops the exporter on every return below, the early ones included.
  RunningProgram exporter(
      "/usr/bin/prometheus-node-exporter",
      {"--web.listen-address=127.0.0.1:" + std::to_string(port), "--collector.disable-defaults",
       "--collector.textfile", "--collector.textfile.directory=" + directory});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LoopbackAccepts(port)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the node exporter did not start on port " << port;
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  httplib::Client client("127.0.0.1", port);
  const auto response = client.Get("/metrics");
  // A request that got no answer yields an empty result, so that is tested before the status is
  // read.
  if (!response || response->status != 200) {
    ADD_FAILURE() << "the node exporter did not serve /metrics";
    return "";
  }
  return response->body;
}

std::string JunitAsRead(const std::string& path) {
  ProgramRun read;
  // With -c, the path arrives as sys.argv[1]. The script recounts the cases and asserts that the
  // file's own totals agree, so a mismatch ends in a nonzero status. One passed and one failed
  // case give "tests=2 failures=1 errors=0 skipped=0"; a passed case adds 0 in the second sum
  // because totals[0] already counted it.
  read.args = {
      "-c",
      "import sys\n"
      "from junitparser import JUnitXml, Failure, Error, Skipped\n"
      "xml = JUnitXml.fromfile(sys.argv[1])\n"
      "totals = [0, 0, 0, 0]\n"
      "lines = []\n"
      "for suite in xml:\n"
      "    for case in suite:\n"
      "        totals[0] += 1\n"
      "        kind, message = 'passed', ''\n"
      "        for r in case.result:\n"
      "            kind = {Failure: 'failure', Error: 'error', Skipped: 'skipped'}[type(r)]\n"
      "            message = r.message or ''\n"
      "        totals[{'passed': 0, 'failure': 1, 'error': 2, 'skipped': 3}[kind]] += "
      "kind != 'passed'\n"
      "        lines.append('|'.join([case.classname, case.name, kind, message]))\n"
      "assert (xml.tests, xml.failures, xml.errors, xml.skipped) == "
      "(totals[0], totals[1], totals[2], totals[3]), (xml.tests, totals)\n"
      "print('tests=%d failures=%d errors=%d skipped=%d' % tuple(totals))\n"
      "print('\\n'.join(lines))\n",
      path};
  const ProgramResult result = runProgram("/usr/bin/python3", read);
  if (result.exitStatus != 0)
    return fmt::format("junitparser: status {}\n{}", result.exitStatus, result.err);
  return result.out;
}

}  // namespace kora::test
