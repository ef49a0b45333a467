#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/BindingErrors.h"
#include "binding/DataObject.h"
#include "binding/ManagedObject.h"
#include "binding/TypeRegistry.h"
#include "support/Clock.h"

namespace kora {

/// A management API task that ended in failure; the text is the task's own error text.
class TaskFailedError : public BindingError {
 public:
  using BindingError::BindingError;
};

/// The same managed object (type and id) reached through another connection. This program
/// keeps no connection to a central server of its own, so the connection must be given; a null
/// one fails with KoraError.
ManagedObject CreateOrvelManagedEntityStub(const ManagedObject& entity,
                                           std::shared_ptr<StubAdapter> conn);

/// (field name, value) of every field of the record's type in declaration order, passing over
/// fields that cannot be read.
std::vector<std::pair<std::string, Value>> IterProperties(const DataObject& obj);
/// The plain object's named values in the order they were first set.
std::vector<std::pair<std::string, Value>> IterProperties(const Object& obj);

/// Dotted API name of the nearest type in the type's ancestry, itself first, that the binding
/// has registered; the type's own name when there is none.
std::string GetManagedObjectQuillName(const Type& moType);
/// The same for the managed type of the object (looked up by its wire name in the namespace of
/// its connection's version); the object's wire type name when the binding does not know it.
std::string GetManagedObjectQuillName(const ManagedObject& mo);

/// Waits until the task has ended, reading its "info" every pollSeconds, and returns its result
/// (unset for none). Throws TaskFailedError when the task failed and MalformedAnswerError when
/// its state is not one a task has.
WireValue WaitForTask(const ManagedObject& task, Clock& clock = *Clock::system(),
                      double pollSeconds = 1.0);

}  // namespace kora
