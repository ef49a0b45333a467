#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kora {

/// The product's API versions in registration order: number n (the version is
/// "kora.version.version" followed by n), the id it travels under, and the suffix of the base
/// version ("tal." + suffix) whose parents it inherits.
#define KORA_VERSION_TABLE(ROW)      \
  ROW(3, "6.6", "version11")         \
  ROW(4, "6.6.1", "version11")       \
  ROW(5, "6.6.2", "version11")       \
  ROW(6, "6.7.0", "version11")       \
  ROW(7, "6.7", "version12")         \
  ROW(8, "QEL M5", "version12")      \
  ROW(9, "Kora 6.7U1", "version13")  \
  ROW(10, "6.8.7", "version13")      \
  ROW(11, "Kora 6.7U3", "version13") \
  ROW(12, "7.0", "version13")        \
  ROW(13, "7.1", "version13")        \
  ROW(14, "7.2", "version13")        \
  ROW(15, "Kora 7.0U1", "version13") \
  ROW(16, "Kora 7.0U2", "version13") \
  ROW(17, "7.3", "version13")        \
  ROW(18, "Kora 7.0U3", "version13") \
  ROW(19, "7.4", "version13")        \
  ROW(20, "8.0.0.1", "v8_0_0_1")     \
  ROW(21, "dev.version", "v8_0_0_1")

#define KORA_VERSION_NAME_(n, id, base) \
  inline constexpr std::string_view KORA_VER##n = "kora.version.version" #n;
KORA_VERSION_TABLE(KORA_VERSION_NAME_)
#undef KORA_VERSION_NAME_

struct KoraVersionRow {
  int number;
  std::string_view name;
  std::string_view versionId;
  std::string_view baseSuffix;
};

#define KORA_VERSION_ROW_(n, id, base) KoraVersionRow{n, KORA_VER##n, id, base},
inline constexpr std::array kKoraVersionTable{KORA_VERSION_TABLE(KORA_VERSION_ROW_)};
#undef KORA_VERSION_ROW_
#undef KORA_VERSION_TABLE

inline constexpr std::string_view VERSION_9 = "tal.version.version9";
inline constexpr std::string_view VERSION_10 = "tal.version.version10";
inline constexpr std::string_view VERSION_11 = "tal.version.version11";

/// Versions up to this number are stable.
inline constexpr int KORA_STABLE_VERSION = 20;
inline constexpr std::string_view KORA_VERSION_TEMPLATE = "kora.version.version{}";
inline constexpr std::string_view KORA_VERSION_SYMBOL_TEMPLATE = "KORA_VER{}";
/// The one version registered as legacy.
inline constexpr std::string_view KORA_INIT_VERSION = KORA_VER3;

namespace detail {

constexpr std::size_t stableVersionCount() {
  std::size_t count = 0;
  for (const auto& row : kKoraVersionTable) count += row.number <= KORA_STABLE_VERSION ? 1 : 0;
  return count;
}

template <std::size_t N, class Pick>
constexpr std::array<std::string_view, N> pickVersions(bool stableOnly, Pick pick) {
  std::array<std::string_view, N> out{};
  std::size_t i = 0;
  for (const auto& row : kKoraVersionTable)
    if (!stableOnly || row.number <= KORA_STABLE_VERSION) out[i++] = pick(row);
  return out;
}

constexpr const KoraVersionRow& rowWhere(auto predicate) {
  const KoraVersionRow* found = &kKoraVersionTable.front();
  for (const auto& row : kKoraVersionTable)
    if (predicate(row, *found)) found = &row;
  return *found;
}

}  // namespace detail

/// The version names in table order.
inline constexpr auto KORA_VERSIONS = detail::pickVersions<kKoraVersionTable.size()>(
    false, [](const KoraVersionRow& row) { return row.name; });
inline constexpr auto KORA_STABLE_VERSIONS = detail::pickVersions<detail::stableVersionCount()>(
    true, [](const KoraVersionRow& row) { return row.name; });
inline constexpr auto KORA_STABLE_VERSION_IDS = detail::pickVersions<detail::stableVersionCount()>(
    true, [](const KoraVersionRow& row) { return row.versionId; });
inline constexpr std::string_view KORA_STABLE_VERSION_ID =
    detail::rowWhere([](const KoraVersionRow& row, const KoraVersionRow&) {
      return row.number == KORA_STABLE_VERSION;
    }).versionId;
inline constexpr std::string_view KORA_NEWEST_VERSION =
    detail::rowWhere([](const KoraVersionRow& row, const KoraVersionRow& best) {
      return row.number > best.number;
    }).name;

inline constexpr std::string_view MAIN_STATUS_ENABLED = KORA_VER20;
inline constexpr std::string_view MAIN_STATUS_DISABLED = KORA_VER21;
/// Never registered.
inline constexpr std::string_view MAIN_STATUS_RESERVED = "kora.version.version22";

inline constexpr std::string_view KORA_VER_QEL_M5 = KORA_VER8;
inline constexpr std::string_view KORA_VER_KORA_NEXT = KORA_VER9;
inline constexpr std::string_view KORA_VER_2018Q2 = KORA_VER9;
inline constexpr std::string_view KORA_VER_6_8_7 = KORA_VER10;
inline constexpr std::string_view KORA_VER_KORA67U3 = KORA_VER11;
inline constexpr std::string_view KORA_VER_7_0 = KORA_VER12;
inline constexpr std::string_view KORA_VER_7_1 = KORA_VER13;
inline constexpr std::string_view KORA_VER_QEL_M11 = KORA_VER14;
inline constexpr std::string_view KORA_VER_KORA70U1 = KORA_VER15;
inline constexpr std::string_view KORA_VER_KORA70U2 = KORA_VER16;
inline constexpr std::string_view KORA_VER_QEL_M15 = KORA_VER17;
inline constexpr std::string_view KORA_VER_KORA70U3 = KORA_VER18;
inline constexpr std::string_view KORA_VER_QEL_M18 = KORA_VER19;
inline constexpr std::string_view KORA_VER_8_0 = KORA_VER20;

inline constexpr std::string_view KORA_VER_NEB_FW = KORA_VER9;
inline constexpr std::string_view KORA_VER_FORWARD_COMPAT = KORA_VER11;
inline constexpr std::string_view KORA_VER_CONTROLLER_TOOL_VERSION = KORA_VER11;
inline constexpr std::string_view KORA_VER_ORBI_INTEGRATION = KORA_VER12;
inline constexpr std::string_view KORA_VER_PER_CERT_DISKMODE = KORA_VER12;
inline constexpr std::string_view KORA_VER_RDMA_VERSION = KORA_VER16;
inline constexpr std::string_view KORA_VER_ORBI_INTEGRATION_DISK_HCL = KORA_VER18;
inline constexpr std::string_view KORA_VER_DUP_PCI = KORA_VER18;
inline constexpr std::string_view KORA_VER_ENHANCED_DISK_HCL_QUERY = KORA_VER19;

/// A version constant gated by a feature switch. In transition mode ("KORA_QUILL_TRANSITION"
/// set) it is the pair (switch, version); otherwise the switch is empty and it is the version.
struct VersionConstant {
  std::string featureSwitch;
  std::string version;

  bool isPair() const { return !featureSwitch.empty(); }
  /// Declarations take the version name in either mode.
  operator std::string_view() const { return version; }
  bool operator==(const VersionConstant&) const = default;
};

/// The value of a gated constant as the environment selects it now.
VersionConstant KORA_VER(std::string_view featureSwitch, std::string_view version);

// Gated constants, evaluated once when the program starts.
extern const VersionConstant KORA_VER_SINGLE_TIER;
extern const VersionConstant KORA_HWG_NOTIFICATION;
extern const VersionConstant KORA_VER_VMD_VOLUME_CONSTRAINT;
extern const VersionConstant KORA_VER_RDMA_NIC_CONSTRAINT;
extern const VersionConstant KORA_HEALTH_VER_CPU_CHECK;

namespace KoraVersions {

/// Registers the product's versions and their parents with the binding; runs once per process
/// (also before `main`), later calls do nothing.
void Load();

/// Registers the rows in order, each with the product's earlier rows and the parents of its base
/// version as parents, and adds the highest number to the newest versions. Fails with KoraError
/// ("Kora QUILL version %d already exists" or "... versionId %s ...") before registering anything
/// when a number or an id repeats, or with UnknownVersionError for an unknown base version.
void RegisterVersionTable(std::span<const KoraVersionRow> rows);

}  // namespace KoraVersions

/// Registers the console program's base version "tal.version.version20" with the versions 1 to 20
/// of the base API as its parents.
void SetupTalVersions();

}  // namespace kora
