/*
 * Turns an exception and the causes nested inside it into text by rethrowing each nested exception
 * and catching it again.
 */
#include "support/Errors.h"

namespace kora {

namespace {

void appendCauses(const std::exception& e, std::string& out) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    out += "\nCaused by: ";
    out += cause.what();
    appendCauses(cause, out);
  } catch (...) {
    out += "\nCaused by: unknown failure";
  }
}

}  // namespace

std::string describeException(const std::exception& e) {
  std::string out = e.what();
  appendCauses(e, out);
  return out;
}

std::string describeCurrentException() {
  try {
    // Rethrows the exception being handled; outside a catch block this would end the process.
    throw;
  } catch (const std::exception& e) {
    return describeException(e);
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace kora
