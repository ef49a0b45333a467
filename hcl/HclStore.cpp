#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/json.hpp>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <random>

#include "hcl/HclListReader.h"
#include "hcl/HclStoreServices.h"
#include "hcl/HclTextDigest.h"
#include "hcl/KoraHclUtil.h"
#include "hcl/OrvelOptionSource.h"
#include "hcl/TempFiles.h"
#include "hcl/UpgradePlan.h"
#include "support/FileLock.h"
#include "support/FileUtil.h"
#include "support/KoraConfigUtil.h"
#include "support/Log.h"
#include "support/ReadAhead.h"
#include "support/StringUtil.h"

namespace kora {

namespace json = boost::json;

namespace {

constexpr std::size_t kDownloadChunk = 256 * 1024;
constexpr std::size_t kDownloadBlocksAhead = 4;
// The niceness of a list file's writer that nobody waits for.
constexpr int kBackgroundNice = 10;

struct StoreState {
  // Serialises loading, installing and the compare-and-set of urlLastUpdatedTime.
  std::mutex lock;
  // Read without the lock in central mode, so it is published atomically.
  std::atomic<std::shared_ptr<const HclSnapshot>> db;
  std::optional<HclTime> urlLastUpdatedTime;

  std::mutex settingsLock;
  std::optional<std::filesystem::path> filenameOverride;
  std::filesystem::path hostFile{KoraHclUtil::KORA_HCL_FILE_ON_HOST};
  std::chrono::seconds httpTimeout = KoraHclUtil::kHttpTimeout;
  std::uint64_t listSizeLimit = KoraHclUtil::kListSizeLimit;
  std::shared_ptr<HclStoreServices> services = std::make_shared<StandaloneHclStoreServices>();
  bool writeInBackground = false;
  std::optional<std::string> pinnedSha256;
};

// Never destroyed: at the end of the process the list in force would be destroyed node by node,
// which takes longer than anything the process does after its last host.
StoreState& state() {
  static StoreState& store = *new StoreState;
  return store;
}

template <typename T>
T setting(T StoreState::*field) {
  std::lock_guard guard(state().settingsLock);
  return state().*field;
}

bool isHostMode() { return std::getenv("KORA_TOVRA_MODE") != nullptr; }

// Logs `message` and then what went wrong, with its causes; call inside a catch block.
void logFailure(const std::string& message) {
  logger().error("{}", message);
  logger().error("{}", describeCurrentException());
}

std::shared_ptr<const HclSnapshot> minimalSnapshot() {
  json::value minimal = {{"data", {{"controller", json::array()}}}, {"eula", json::object()}};
  return buildHclSnapshot(std::move(minimal), false);
}

// Hands a whole answer to `consume` in pieces, after `start` with the announced length. An
// answer announced or grown beyond `limit` bytes is refused before it can exhaust memory.
void readBody(HttpResponse& response, std::uint64_t limit, std::string_view what,
              const std::function<void(std::size_t)>& start,
              const std::function<void(std::string_view)>& consume) {
  auto refuse = [&] {
    return HttpError(fmt::format("The {} is larger than {} bytes; refused", what, limit));
  };
  std::uint64_t announced = 0;
  if (auto length = response.header("Content-Length")) {
    announced = std::strtoull(length->c_str(), nullptr, 10);
  }
  if (announced > limit) throw refuse();
  start(static_cast<std::size_t>(announced));
  // The answer goes on arriving while what came before it is read.
  ReadAhead ahead(
      [&response](char* buffer, std::size_t size) { return response.read(buffer, size); },
      kDownloadChunk, kDownloadBlocksAhead);
  std::uint64_t total = 0;
  while (true) {
    std::string_view piece = ahead.next();
    if (piece.empty()) break;
    total += piece.size();
    if (total > limit) throw refuse();
    consume(piece);
  }
}

// Reads a whole answer through the chunked parser, sized by the announced length. An answer
// announced or grown beyond `limit` bytes is refused before it can exhaust memory.
json::value readJsonBody(HttpResponse& response, std::uint64_t limit, std::string_view what) {
  std::optional<HclDocumentParser> parser;
  readBody(
      response, limit, what, [&](std::size_t announced) { parser.emplace(announced); },
      [&](std::string_view piece) { parser->write(piece.data(), piece.size()); });
  return parser->finish();
}

}  // namespace

// Writes the list's stored form to its file on a thread of its own: the text goes to a locked
// temporary file beside `file` while the caller goes on, and replaces `file` in one rename once
// the caller keeps it, or is removed when the caller drops it.
class HclFileWrite final : public HclTextSink {
 public:
  // The temporary file is created here, so that a file that cannot be created fails the caller.
  // A write in the background yields the processor to the run's own threads, which nobody waits
  // for less. This one writes the snapshot's stored form.
  HclFileWrite(std::shared_ptr<const HclSnapshot> snapshot, const std::filesystem::path& file,
               bool background) {
    if (std::optional<std::string_view> text = snapshot->storedText()) {
      append(*text);
      close();
      start(file, background, [this, snapshot] { return nextPiece(); });
      return;
    }
    auto serializer = std::make_shared<json::serializer>();
    serializer->reset(&snapshot->document());
    auto buffer = std::make_shared<std::array<char, kWriteChunk>>();
    start(file, background, [snapshot, serializer, buffer]() -> std::string_view {
      if (serializer->done()) return {};
      json::string_view piece = serializer->read(buffer->data(), buffer->size());
      return {piece.data(), piece.size()};
    });
  }

  // This one writes what append() hands it, as it comes, until close().
  HclFileWrite(const std::filesystem::path& file, bool background) {
    start(file, background, [this] { return nextPiece(); });
  }

  HclFileWrite(const HclFileWrite&) = delete;
  HclFileWrite& operator=(const HclFileWrite&) = delete;

  ~HclFileWrite() override {
    close();
    if (!decided_) keep_.set_value(false);
    if (done_.valid()) done_.wait();
  }

  void append(std::string_view piece) override {
    std::lock_guard guard(queueLock_);
    if (failed_ || piece.empty()) return;
    queue_.push_back(piece);
    if (waiting_) queueChanged_.notify_all();
  }

  void drain() override {
    std::unique_lock guard(queueLock_);
    draining_ = true;
    queueChanged_.wait(guard, [&] { return failed_ || (queue_.empty() && !writing_); });
    draining_ = false;
  }

  // Everything has been appended.
  void close() {
    std::lock_guard guard(queueLock_);
    closed_ = true;
    queueChanged_.notify_all();
  }

  void decide(bool keep) {
    decided_ = true;
    keep_.set_value(keep);
  }

  // Keeps the snapshot whose text the pieces handed over are, for as long as they are written.
  void holdText(std::shared_ptr<const HclSnapshot> snapshot) { text_ = std::move(snapshot); }

  // Waits for the writer; throws what made it fail.
  void finish() { done_.get(); }

 private:
  static constexpr std::size_t kWriteChunk = 64 * 1024;

  void start(const std::filesystem::path& file, bool background,
             std::function<std::string_view()> produce) {
    removeStaleTempFiles(file);
    LockedTempFile created = createLockedTempFile(file);
    done_ = std::async(std::launch::async, &HclFileWrite::write, this, std::move(produce),
                       std::move(created.path), file, std::move(created.lock), background);
  }

  // The next piece handed over; empty once closed and all written.
  std::string_view nextPiece() {
    std::unique_lock guard(queueLock_);
    writing_ = false;
    if (draining_) queueChanged_.notify_all();
    waiting_ = true;
    queueChanged_.wait(guard, [&] { return closed_ || !queue_.empty(); });
    waiting_ = false;
    if (queue_.empty()) return {};
    std::string_view piece = queue_.front();
    queue_.pop_front();
    writing_ = true;
    return piece;
  }

  // The lock goes with this call, once the temporary file is renamed or removed.
  void write(std::function<std::string_view()> produce, std::filesystem::path temp,
             std::filesystem::path file, [[maybe_unused]] FileLock lock, bool background) {
    if (background) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
    std::future<bool> keep = keep_.get_future();
    try {
      // The page cache of the file in force is let go now, beside the read, rather than when
      // the rename drops the file, which the install waits for. Its text stays on disk.
      dropCachedPages(file);
      WriteBack writeBack(temp);
      writeFilePieces(temp.string(), [&] {
        std::string_view piece = produce();
        writeBack.wrote(piece.size());
        return piece;
      });
      if (keep.get()) {
        std::lock_guard guard(state().lock);
        std::filesystem::rename(temp, file);
        return;
      }
    } catch (...) {
      {
        std::lock_guard guard(queueLock_);
        failed_ = true;
        queue_.clear();
        queueChanged_.notify_all();
      }
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw;
    }
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }

  static void dropCachedPages(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }

  // ext4 writes a file out when it is closed after a truncation and when it is renamed over
  // another, and the install waits for both: the writing out is started a mebibyte at a
  // time while the list is read instead, so that little is left for the end. Advice only.
  class WriteBack {
   public:
    explicit WriteBack(const std::filesystem::path& temp)
        : fd_(open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {}
    ~WriteBack() {
      if (fd_ >= 0) ::close(fd_);
    }
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // Called as each piece is handed to the file: the pieces before it are written.
    void wrote(std::size_t bytes) {
      if (fd_ >= 0 && written_ - started_ >= kStep) {
        sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                        SYNC_FILE_RANGE_WRITE);
        started_ = written_;
      }
      written_ += bytes;
    }

   private:
    static constexpr std::size_t kStep = std::size_t(1) << 20;
    int fd_;
    std::size_t written_ = 0;
    std::size_t started_ = 0;
  };

  std::promise<bool> keep_;
  bool decided_ = false;
  std::shared_ptr<const HclSnapshot> text_;
  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<std::string_view> queue_;
  bool closed_ = false;
  bool writing_ = false;
  bool waiting_ = false;   // the writer waits for a piece
  bool draining_ = false;  // the reader waits for the pieces to be written
  bool failed_ = false;
  std::future<void> done_;
};

namespace {

// The write an install left running in the background. Joined by the next install, a reset, a
// call of finishHclDbWrite, or at the latest when the process ends.
struct PendingWrite {
  std::mutex lock;
  std::unique_ptr<HclFileWrite> write;
};

PendingWrite& pendingWrite() {
  static PendingWrite pending;
  return pending;
}

}  // namespace

UrlContents::UrlContents(std::unique_ptr<HttpResponse> response, std::size_t blocksize)
    : response_(std::move(response)), blocksize_(std::max<std::size_t>(blocksize, 1)) {
  auto length = response_->header("Content-Length");
  if (length && !length->empty() &&
      std::all_of(length->begin(), length->end(), [](char c) { return std::isdigit(c); })) {
    total_ = std::strtoull(length->c_str(), nullptr, 10);
  }
}

std::optional<std::pair<std::string, std::uint64_t>> UrlContents::next() {
  std::string block(blocksize_, '\0');
  std::size_t got = 0;
  try {
    got = response_->read(block.data(), block.size());
  } catch (const std::exception& e) {
    logger().error("Download failed: {}", e.what());
    throw;
  }
  if (got == 0) return std::nullopt;
  block.resize(got);
  return std::make_pair(std::move(block), total_);
}

void KoraHclUtil::setFilenameOverride(std::optional<std::filesystem::path> file) {
  std::lock_guard guard(state().settingsLock);
  state().filenameOverride = std::move(file);
}

std::optional<std::filesystem::path> KoraHclUtil::filenameOverride() {
  return setting(&StoreState::filenameOverride);
}

void KoraHclUtil::setServices(std::shared_ptr<HclStoreServices> services) {
  if (!services) services = std::make_shared<StandaloneHclStoreServices>();
  std::lock_guard guard(state().settingsLock);
  state().services = std::move(services);
}

void KoraHclUtil::setHttpTimeout(std::chrono::seconds timeout) {
  std::lock_guard guard(state().settingsLock);
  state().httpTimeout = timeout;
}

void KoraHclUtil::setListSizeLimit(std::uint64_t bytes) {
  std::lock_guard guard(state().settingsLock);
  state().listSizeLimit = bytes;
}

void KoraHclUtil::setHostFile(std::filesystem::path file) {
  std::lock_guard guard(state().settingsLock);
  state().hostFile = std::move(file);
}

void KoraHclUtil::reset() {
  finishHclDbWrite();
  {
    std::lock_guard guard(state().lock);
    state().db.store(nullptr);
    state().urlLastUpdatedTime.reset();
  }
  std::lock_guard guard(state().settingsLock);
  state().filenameOverride.reset();
  state().hostFile = KORA_HCL_FILE_ON_HOST;
  state().httpTimeout = kHttpTimeout;
  state().listSizeLimit = kListSizeLimit;
  state().services = std::make_shared<StandaloneHclStoreServices>();
  state().writeInBackground = false;
  state().pinnedSha256.reset();
}

void KoraHclUtil::setPinnedSha256(std::optional<std::string> sha256) {
  if (sha256) {
    std::transform(sha256->begin(), sha256->end(), sha256->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  std::lock_guard guard(state().settingsLock);
  state().pinnedSha256 = std::move(sha256);
}

std::optional<std::string> KoraHclUtil::getHclDbSha256() {
  std::shared_ptr<const HclSnapshot> held = state().db.load();
  if (!held || held->sha256.empty()) return std::nullopt;
  return held->sha256;
}

void KoraHclUtil::setWriteInBackground(bool background) {
  std::lock_guard guard(state().settingsLock);
  state().writeInBackground = background;
}

void KoraHclUtil::joinHclDbWrite() {
  std::unique_ptr<HclFileWrite> write;
  {
    std::lock_guard guard(pendingWrite().lock);
    write = std::move(pendingWrite().write);
  }
  if (!write) return;
  try {
    write->finish();
  } catch (...) {
    logFailure("Failed to write the HCL DB file");
    std::throw_with_nested(KoraError("Failed to write the HCL DB file"));
  }
}

void KoraHclUtil::finishHclDbWrite() {
  try {
    joinHclDbWrite();
  } catch (const KoraError&) {
    // Logged already; the run goes on to its end.
  }
}

std::filesystem::path KoraHclUtil::_hclDbFilename() {
  if (auto file = filenameOverride(); file && !file->empty()) return *file;
  if (isHostMode()) return setting(&StoreState::hostFile);
  auto dir = getKoraHealthConfigDir();
  if (!dir) throw KoraError("There is no configuration directory for korahwg.db");
  return *dir / "korahwg.db";
}

void KoraHclUtil::loadLocked(bool hostMode) {
  try {
    std::filesystem::path file;
    if (hostMode) {
      file = setting(&StoreState::hostFile);
      if (!std::filesystem::exists(file)) return;
      auto size = std::filesystem::file_size(file);
      if (size > kHostFileSizeLimit) {
        throw KoraError(fmt::format("Kora HCL file size {} exceeds 2M", size));
      }
    } else {
      file = _hclDbFilename();
    }
    state().db.store(buildHclSnapshot(readHclDocumentFile(file), false));
  } catch (...) {
    logFailure("Failed to load HWG DB");
  }
}

std::shared_ptr<const HclSnapshot> KoraHclUtil::getHclSnapshot() {
  const bool hostMode = isHostMode();
  if (!hostMode) {
    if (auto held = state().db.load()) return held;
  }
  std::lock_guard guard(state().lock);
  if (!hostMode) {
    if (auto held = state().db.load()) return held;
  }
  loadLocked(hostMode);
  auto held = state().db.load();
  if (!held) {
    if (!hostMode) logger().warn("The korahwg.db file on Orvel is empty!");
    held = minimalSnapshot();
    state().db.store(held);
  }
  return held;
}

std::shared_ptr<const HclSnapshot> KoraHclUtil::heldHclSnapshot() { return state().db.load(); }

std::shared_ptr<const json::value> KoraHclUtil::getHclDb() {
  auto snapshot = getHclSnapshot();
  return {snapshot, &snapshot->document()};
}

HclTime KoraHclUtil::getHclDbUpdateTime(const json::value* document) {
  if (document && !(document->is_object() && document->get_object().empty())) {
    return getDocumentUpdateTime(*document);
  }
  return getDocumentUpdateTime(getHclSnapshot()->head());
}

bool KoraHclUtil::isHclDbAbsent() {
  auto snapshot = getHclSnapshot();
  const json::value* time = snapshot->head().get_object().if_contains("jsonUpdatedTime");
  return !time || time->is_null();
}

std::optional<std::vector<std::string>> KoraHclUtil::getHclDbSupportedReleases() {
  auto snapshot = getHclSnapshot();
  const json::value* releases = snapshot->head().get_object().if_contains("supportedReleases");
  std::optional<std::vector<std::string>> names;
  if (releases && releases->is_array()) {
    names.emplace();
    for (const json::value& name : releases->get_array()) {
      if (name.is_string()) names->emplace_back(name.get_string());
    }
  }
  if (!names || names->empty()) {
    logger().error("Unable to find supported release info in Kora HCL DB");
  }
  return names;
}

std::vector<std::string> KoraHclUtil::getHclDbKnownReleases() {
  auto snapshot = getHclSnapshot();
  return snapshot->releases([&] {
    std::vector<std::string> names;
    if (const json::value* releases =
            snapshot->head().get_object().if_contains("supportedReleases");
        releases && releases->is_array()) {
      for (const json::value& name : releases->get_array())
        if (name.is_string()) names.emplace_back(name.get_string());
    }
    snapshot->visitEntries([&](const json::object& entry) {
      const json::value* releases = entry.if_contains("releases");
      if (!releases || !releases->is_object()) return;
      for (const auto& member : releases->get_object())
        if (!member.key().empty() && member.value().is_object()) names.emplace_back(member.key());
    });
    return ReleasesNewestFirst(std::move(names));
  });
}

HclTime KoraHclUtil::heldUpdateTime() {
  try {
    return getHclDbUpdateTime();
  } catch (const std::exception& e) {
    // A list loaded from its file whose time does not parse must not block every update.
    logger().warn("The list in force has no usable publication time: {}", e.what());
    return currentUtcTime();
  }
}

void KoraHclUtil::restoreUrlLastUpdatedTime(const std::optional<HclTime>& time) {
  std::lock_guard guard(state().lock);
  state().urlLastUpdatedTime = time;
}

void KoraHclUtil::recordHeldUpdateTime() { restoreUrlLastUpdatedTime(heldUpdateTime()); }

void KoraHclUtil::updateHclDb(json::value document, std::optional<std::string> sha256) {
  const bool cpuCheck = isKoraCpuCheckEnabled();
  installSnapshot(
      [&] {
        const HclTime time = getDocumentUpdateTime(document);
        prepareHclDocument(document, true, cpuCheck);
        return std::make_pair(time, std::make_shared<HclSnapshot>(std::move(document)));
      },
      [&](HclSnapshot& snapshot) { _getDeviceMapsFromDB(snapshot, cpuCheck); }, std::move(sha256));
}

void KoraHclUtil::installHclFile(const std::filesystem::path& file) {
  installInOnePass(
      [&](const std::function<void(std::size_t)>& start,
          const std::function<void(std::string_view)>& consume) {
        readFilePieces(file.string(), start, consume);
      },
      [&](std::optional<std::string> sha256) {
        updateHclDb(readHclDocumentFile(file, HclParseMode::install), std::move(sha256));
      },
      false);
}

template <class Read, class Tree>
void KoraHclUtil::installInOnePass(Read read, Tree tree, bool dropPhysicalNics) {
  const bool cpuCheck = isKoraCpuCheckEnabled();
  finishHclDbWrite();
  // Declared before the write, which may still use their text when it is destroyed.
  std::optional<HclListReader> reader;
  std::optional<HclReadList> list;
  // The stored form is written while the list is read. A file that cannot be named or created
  // fails the install where it would without the one pass: before the list's checks, or after.
  std::unique_ptr<HclFileWrite> write;
  std::exception_ptr noFileName;
  std::exception_ptr noFile;
  try {
    const std::filesystem::path stored = _hclDbFilename();
    try {
      write = std::make_unique<HclFileWrite>(stored, setting(&StoreState::writeInBackground));
    } catch (...) {
      noFile = std::current_exception();
    }
  } catch (...) {
    noFileName = std::current_exception();
  }
  // The digest is of the text as it arrives, whichever reader reads it.
  HclTextDigest digest;
  read(
      [&](std::size_t size) {
        reader.emplace(size, cpuCheck, dropPhysicalNics);
        reader->setSink(write.get());
      },
      [&](std::string_view piece) {
        digest.update(piece);
        reader->write(piece.data(), piece.size());
      });
  list = reader->finish();
  std::string sha256 = digest.finishHex();
  // The few lists the one pass leaves aside are read as a tree, as before.
  if (!list) {
    write.reset();
    return tree(std::move(sha256));
  }
  if (noFileName) std::rethrow_exception(noFileName);
  if (write) write->close();
  installSnapshot(
      [&] {
        const HclTime time = getDocumentUpdateTime(list->head);
        for (const std::string& warning : list->warnings) logger().warn("{}", warning);
        if (list->refusal) throw HclFormatError(*list->refusal);
        return std::make_pair(
            time, std::make_shared<HclSnapshot>(std::move(list->text), std::move(list->head),
                                                std::move(list->ranges)));
      },
      [&](HclSnapshot& snapshot) { buildHclIndexes(snapshot, list->facts, list->cpuEntries); },
      std::move(sha256), std::move(write), noFile);
}

template <class Prepare, class Index>
void KoraHclUtil::installSnapshot(Prepare prepare, Index index, std::optional<std::string> sha256,
                                  std::unique_ptr<HclFileWrite> write, std::exception_ptr noFile) {
  finishHclDbWrite();
  const std::filesystem::path file = _hclDbFilename();
  std::optional<HclTime> previous;
  if (state().db.load()) previous = heldUpdateTime();
  if (const auto pinned = setting(&StoreState::pinnedSha256); pinned && sha256 != pinned) {
    restoreUrlLastUpdatedTime(previous);
    throw HclDigestMismatchError(fmt::format("The HCL's SHA-256 is {}, not the pinned {}; refused",
                                             sha256.value_or("unknown"), *pinned));
  }

  auto refuse = [&](const std::exception& e) {
    restoreUrlLastUpdatedTime(previous);
    return InvalidHclDbError(std::string("Invalid DB format: ") + e.what());
  };
  // The time first, then the stored form: a refusal names the first fault found.
  HclTime newTime;
  std::shared_ptr<HclSnapshot> next;
  try {
    std::tie(newTime, next) = prepare();
    next->sha256 = sha256.value_or("");
  } catch (const std::exception& e) {
    throw refuse(e);
  }

  // The stored form is final once prepared: it is written while the indexes are built, and
  // replaces the old file in one rename only when they could be, so that a failed or interrupted
  // write never leaves a truncated list behind and a refused list never replaces one.
  const bool background = setting(&StoreState::writeInBackground);
  if (noFile) std::rethrow_exception(noFile);
  if (write) {
    write->holdText(next);
  } else {
    write = std::make_unique<HclFileWrite>(next, file, background);
  }
  try {
    index(*next);
  } catch (const std::exception& e) {
    write->decide(false);
    throw refuse(e);
  }
  write->decide(true);
  if (background) {
    std::lock_guard guard(pendingWrite().lock);
    pendingWrite().write = std::move(write);
  } else {
    write->finish();
  }
  {
    std::lock_guard guard(state().lock);
    state().db.store(next);
    state().urlLastUpdatedTime = newTime;
  }

  auto services = setting(&StoreState::services);
  if (previous != newTime && !isHostMode()) services->notifyHclChanged();
  services->raiseHealthGeneration();
}

void KoraHclUtil::updateHclDbFromUrl(const std::optional<std::string>& url, bool detectProxy,
                                     const std::optional<KoraClusterTelemetryProxyConfig>& proxy) {
  const std::string target = url && !url->empty() ? *url : std::string(defaultUrl);
  if (!urlContentUpdated(target, detectProxy, proxy)) {
    logger().info("HCL DB is not updated by HWG, skip downloading.");
    return;
  }
  try {
    logger().info("Start to update KORA hcl db from url {}", target);
    // The list is read in one pass as it arrives; its text is kept as well, for the few lists
    // the one pass leaves to the tree reader.
    std::string text;
    installInOnePass(
        [&](const std::function<void(std::size_t)>& start,
            const std::function<void(std::string_view)>& consume) {
          auto response = _getHttpResponse(target, detectProxy, proxy);
          readBody(
              *response, setting(&StoreState::listSizeLimit), "HCL DB download",
              [&](std::size_t announced) {
                text.reserve(announced);
                start(announced);
              },
              [&](std::string_view piece) {
                text.append(piece);
                consume(piece);
              });
          logger().debug("Finished loading HCL DB into memory, persist to file");
        },
        [&](std::optional<std::string> sha256) {
          // Constructed, not assigned: assigning would copy the document out of its arena.
          json::value document = [&] {
            HclDocumentParser parser(text.size(), HclParseMode::install);
            parser.write(text.data(), text.size());
            std::string().swap(text);
            return parser.finish();
          }();
          // No reader uses the physical NIC section; `stable_erase` keeps the order of the rest.
          // A document without a usable `data` is left for the install to refuse.
          if (auto* top = document.if_object()) {
            if (auto* data = top->if_contains("data"); data && data->is_object()) {
              data->get_object().stable_erase("pnic");
            }
          }
          updateHclDb(std::move(document), std::move(sha256));
        },
        true);
  } catch (const std::exception& e) {
    restoreUrlLastUpdatedTime(heldUpdateTime());
    logger().error("Retrieve HclDb from web exception:{}", e.what());
    throw;
  }
}

bool KoraHclUtil::urlContentUpdated(const std::string& url, bool detectProxy,
                                    const std::optional<KoraClusterTelemetryProxyConfig>& proxy) {
  auto reply = getOnlineHclUpdateTime(url, detectProxy, proxy);
  if (!reply) return true;
  const HclTime announced = getHclDbUpdateTime(&*reply);

  std::optional<HclTime> held;
  {
    std::lock_guard guard(state().lock);
    held = state().urlLastUpdatedTime;
  }
  if (!held) held = heldUpdateTime();

  std::lock_guard guard(state().lock);
  if (!state().urlLastUpdatedTime) state().urlLastUpdatedTime = held;
  if (announced == *state().urlLastUpdatedTime) return false;
  logger().info("hcl updated by HWG. local time: {}. hwg time: {}",
                formatHclTime(*state().urlLastUpdatedTime), formatHclTime(announced));
  state().urlLastUpdatedTime = announced;
  return true;
}

std::optional<json::value> KoraHclUtil::getOnlineHclUpdateTime(
    const std::string& url, bool detectProxy,
    const std::optional<KoraClusterTelemetryProxyConfig>& proxy) {
  json::value reply;
  try {
    auto response = _getHttpResponse(url + "?lastupdatedtime", detectProxy, proxy);
    reply = readJsonBody(*response, kUpdateTimeReplyLimit, "update time reply");
  } catch (...) {
    logFailure("Error retrieve last updated time, consider updated");
    return std::nullopt;
  }
  const std::string text = json::serialize(reply);
  logger().debug("querying update time, response: {}", text);
  const json::value* time =
      reply.is_object() ? reply.get_object().if_contains("jsonUpdatedTime") : nullptr;
  // A time that does not read is no time: the list is fetched rather than the run failed.
  bool readable = time && !time->is_null();
  if (readable) {
    try {
      getDocumentUpdateTime(reply);
    } catch (const std::exception&) {
      readable = false;
    }
  }
  if (!readable) {
    logger().warn("jsonUpdatedTime not found in {}, consider updated", text);
    return std::nullopt;
  }
  return reply;
}

std::unique_ptr<HttpResponse> KoraHclUtil::_getHttpResponse(
    const std::string& url, bool detectProxy,
    const std::optional<KoraClusterTelemetryProxyConfig>& proxy,
    std::optional<std::chrono::seconds> timeout) {
  auto record = detectProxy ? setting(&StoreState::services)->telemetryProxy() : proxy;
  auto opener = buildHttpProxyOpener(record);
  if (opener) {
    logger().info("Download via proxy");
  } else {
    opener = makeHttpClient(std::nullopt);
  }
  return opener->open(url, timeout.value_or(setting(&StoreState::httpTimeout)));
}

UrlContents KoraHclUtil::_getContentsFromUrl(
    const std::string& url, std::size_t blocksize, bool detectProxy,
    const std::optional<KoraClusterTelemetryProxyConfig>& proxy) {
  try {
    return UrlContents(_getHttpResponse(url, detectProxy, proxy), blocksize);
  } catch (const std::exception& e) {
    logger().error("Download failed: {}", e.what());
    throw;
  }
}

std::optional<json::value> KoraHclUtil::getContentFromQuos(const std::string& apiPath,
                                                           const std::optional<std::string>& data,
                                                           const std::string& method) {
  try {
    std::string body = setting(&StoreState::services)->requestQuos(apiPath, data, method);
    HclDocumentParser parser(body.size());
    parser.write(body.data(), body.size());
    return parser.finish();
  } catch (...) {
    logFailure("Failed to get json content from Quos.");
    return std::nullopt;
  }
}

std::optional<json::value> KoraHclUtil::getJsonUpdatedTimeFromQuos() {
  return getContentFromQuos("bundles/lastupdatedtime");
}

std::optional<json::value> KoraHclUtil::getHclDBFromQuos() {
  logger().info("Start to donwload hcl db from Quos");
  return getContentFromQuos("bundles/all");
}

std::string KoraHclUtil::getTempFilenameFromFilename(const std::string& filename) {
  using namespace std::chrono;
  double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return fmt::format("{}-{:.6f}-{}.tmp", filename, seconds, generateRandomStr());
}

std::string KoraHclUtil::generateRandomStr(std::size_t length, std::string_view alphabet) {
  if (alphabet.empty()) throw KoraError("Cannot draw letters from an empty alphabet");
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out(length, '\0');
  for (char& c : out) c = alphabet[pick(generator)];
  return out;
}

std::vector<std::string> KoraHclUtil::getAllOrvelServerAddresses(const OrvelOptionSource& options,
                                                                 bool addBracketToIPv6ForURL) {
  std::vector<std::string> addresses;
  for (const char* key : {"OrvelNode.ManagedIP", "OrvelNode.FQDN", "OrvelNode.AutoManagedIPV4",
                          "OrvelNode.AutoManagedIPV6"}) {
    auto value = options.queryOption(key);
    if (!value) continue;
    std::string address = trimmed(*value);
    if (address.empty()) continue;
    if (addBracketToIPv6ForURL && address.find(':') != std::string::npos) {
      address = "[" + address + "]";
    }
    addresses.push_back(std::move(address));
  }
  if (addresses.empty()) throw KoraError("Couldn't determine Orvel server address");
  return addresses;
}

std::string KoraHclUtil::getOrvelServerAddress(const OrvelOptionSource& options,
                                               bool addBracketToIPv6ForURL) {
  return getAllOrvelServerAddresses(options, addBracketToIPv6ForURL).front();
}

}  // namespace kora
