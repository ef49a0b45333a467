/*
 * Turns a QualifyFor value into its key and back, the way back comparing the text with each
 * value's key in turn.
 */
#include "app/verdicts/QualifyFor.h"

namespace kora {

std::string_view QualifyForKey(QualifyFor qualifyFor) {
  switch (qualifyFor) {
    case QualifyFor::lor:
      return "lor";
    case QualifyFor::pex:
      return "pex";
    case QualifyFor::any:
      break;
  }
  return "any";
}

std::optional<QualifyFor> QualifyForOfKey(std::string_view key) {
  // A value left out of this list would have a key that reads back as nullopt.
  for (QualifyFor kind : {QualifyFor::lor, QualifyFor::pex, QualifyFor::any})
    if (QualifyForKey(kind) == key) return kind;
  return std::nullopt;
}

}  // namespace kora
