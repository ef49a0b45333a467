#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace kora {

/// Base of every failure the system raises; carries the message text.
class KoraError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A key, id or name that is not there (or no longer valid) was asked for.
class LookupError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// A value of the wrong kind was handed over.
class TypeError : public KoraError {
 public:
  using KoraError::KoraError;
};

/// The message of a failure followed by its nested causes, outermost first, one per line.
std::string describeException(const std::exception& e);

/// describeException for the exception currently being handled (inside a catch block).
std::string describeCurrentException();

}  // namespace kora
