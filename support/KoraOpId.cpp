/*
 * Builds operation ids and places them in the request context, so that nested operations carry the
 * id of the one around them. An OpId reads the earlier id when constructed, Set publishes the new
 * one and Restore puts the earlier state back; OpIdScope ties the last two to a block.
 */
#include "support/KoraOpId.h"

#include <fmt/format.h>
#include <time.h>

#include <atomic>
#include <chrono>

namespace kora {

namespace {

// Starting from the clock keeps a restarted process from counting from a fixed number again.
std::atomic<std::uint64_t> nextId{static_cast<std::uint64_t>(GetCurMicroSeconds())};

}  // namespace

std::int64_t GetCurMicroSeconds() {
  using namespace std::chrono;
  const auto utc = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(utc / 1'000'000);
  tm local{};
  localtime_r(&seconds, &local);
  // Shifts the UTC count to local time: an offset of 3600 seconds adds 3,600,000,000 microseconds.
  return utc + static_cast<std::int64_t>(local.tm_gmtoff) * 1'000'000;
}

std::uint64_t IdGenerator::next() { return nextId.fetch_add(1); }

OpId::OpId(std::string suffix, std::string prefix, std::string opIdOverride)
    : context_(&GetRequestContext()), previous_(context_->find(OPID_FIELD_NAME)) {
  id_ = build(prefix, suffix, opIdOverride);
}

// Prefix "task", earlier id "ab" and counter value 255 give "task-ab-ff". An override replaces the
// earlier id, and a given suffix leaves the counter untouched.
std::string OpId::build(const std::string& prefix, const std::string& suffix,
                        const std::string& opIdOverride) const {
  std::string id = prefix.empty() ? "" : prefix + "-";
  if (!opIdOverride.empty()) {
    id += opIdOverride + "-";
  } else if (previous_) {
    id += *previous_ + "-";
  }
  id += suffix.empty() ? fmt::format("{:x}", IdGenerator::next()) : suffix;
  return id;
}

void OpId::Set() { context_->entries[OPID_FIELD_NAME] = id_; }

void OpId::Restore() {
  if (previous_) {
    context_->entries[OPID_FIELD_NAME] = *previous_;
  } else {
    // Without an earlier id the entry is removed, so a later OpId does not find an empty one.
    context_->entries.erase(OPID_FIELD_NAME);
  }
}

// Takes prefix before suffix, the reverse of the constructor. It builds on the id found at
// construction, so repeated calls do not lengthen the id.
void OpId::Reset(const std::string& prefix, const std::string& suffix,
                 const std::string& opIdOverride) {
  id_ = build(prefix, suffix, opIdOverride);
  Set();
}

OpIdScope::OpIdScope(std::string suffix, std::string prefix, std::string opIdOverride)
    : opId_(std::move(suffix), std::move(prefix), std::move(opIdOverride)) {
  opId_.Set();
}

OpIdScope::~OpIdScope() { opId_.Restore(); }

}  // namespace kora
