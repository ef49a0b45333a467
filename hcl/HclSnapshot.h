#pragma once

#include <boost/json/value.hpp>
#include <memory>
#include <utility>

namespace kora {

/// The lookup indexes derived from one document; the device lookup fills them.
struct HclIndexes {};

/// One installed list: the document in its stored form and the indexes built from it. Never
/// changed once published, so a reader keeps a consistent pair for as long as it holds it.
struct HclSnapshot {
  /// Takes the document with its own memory (assigning would copy it into another).
  explicit HclSnapshot(boost::json::value doc) : document(std::move(doc)) {}

  boost::json::value document;
  HclIndexes indexes;
};

/// Readies `document` for its readers (sections checked and defaulted, entries tagged; with
/// `sanitize`, the feed form turned into the stored form) and builds its indexes.
/// Throws HclFormatError when the document cannot be used.
std::shared_ptr<const HclSnapshot> buildHclSnapshot(boost::json::value document, bool sanitize);

}  // namespace kora
