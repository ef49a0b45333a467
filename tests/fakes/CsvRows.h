#pragma once

#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <filesystem>

#include "fakes/ProgramRun.h"

namespace kora::test {

/// The rows of a CSV file as Python's csv module reads them, as a JSON array of arrays.
inline boost::json::array csvRows(const std::filesystem::path& file) {
  ProgramRun read;
  read.args = {"-c",
               "import csv, json, sys\n"
               "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
               "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
               file.string()};
  const ProgramResult result = runProgram("/usr/bin/python3", read);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return boost::json::parse(result.out).as_array();
}

}  // namespace kora::test
