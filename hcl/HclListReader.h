#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hcl/HclSnapshot.h"
#include "hcl/HclText.h"

namespace kora {

/// Takes the stored form while it is being written, piece by piece, for example to a file.
class HclTextSink {
 public:
  virtual ~HclTextSink() = default;
  /// `piece` stays where it is, unchanged, until drain() returns; it may be used later, on
  /// another thread.
  virtual void append(std::string_view piece) = 0;
  /// Returns once every piece appended is used.
  virtual void drain() = 0;
};

/// A list in the feed form read without building its tree: the stored form as text, its
/// top-level members but `data` as values, and what the indexes need of its entries.
struct HclReadList {
  /// The stored form: byte for byte what writing the readied document gives.
  HclText text;
  /// The top-level object without `data`.
  boost::json::value head;
  /// The controller, ssd and NIC entries the indexes take, in section order, then the
  /// processor entries (with the processor check): byte ranges in `text`.
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::vector<HclEntryFacts> facts;
  /// With the processor check: the numbers of the processor entries.
  std::optional<HclEntryRefs> cpuEntries;
  /// What readying the document would log, in its order.
  std::vector<std::string> warnings;
  /// Why readying the document refuses it, when it does.
  std::optional<std::string> refusal;
};

/// Reads a list in the feed form as it arrives in pieces, in one pass: it checks the text is
/// JSON with the parser the tree reader uses, writes the stored form as it goes, and keeps only
/// what the indexes need. A list it cannot read that way (duplicate keys, the stored form, no
/// `data` object) is left to the tree reader: then finish() returns nothing.
class HclListReader {
 public:
  /// `sizeHint`: the expected length of the text when known (0 otherwise). With
  /// `dropPhysicalNics` the stored form leaves out `data.pnic`, which no reader uses.
  HclListReader(std::size_t sizeHint, bool cpuCheck, bool dropPhysicalNics = false);
  ~HclListReader();
  HclListReader(const HclListReader&) = delete;
  HclListReader& operator=(const HclListReader&) = delete;

  /// Throws HclFormatError when the text so far is not JSON, or when it takes more memory than
  /// a list of its length can.
  void write(const char* data, std::size_t size);
  /// Hands the stored form to `sink` while it is written, the rest when finish() returns a list.
  void setSink(HclTextSink* sink);
  /// True once the list is known to need the tree reader; the rest of the text is not read.
  bool needsTree() const;
  /// Throws HclFormatError when the text ended early or is not JSON.
  std::optional<HclReadList> finish();

 private:
  class Handler;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kora
