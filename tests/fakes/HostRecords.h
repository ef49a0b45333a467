/*
 * Builds host records with a few fixed values, passes them through the judge and the report
 * renderer, and helps to check the resulting HTML. A test puts controllers into host(), then calls
 * judged() for the verdicts or render() for the report text. Fields not set here keep their types'
 * defaults, so a test sets any others itself.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/report/HostReport.h"
#include "app/verdicts/HostJudge.h"
#include "fakes/ControllerRecords.h"

/// Checked host records for the judge's and the renderer's tests.
namespace kora::test::hostrecords {

// This is 2^30 bytes, so the default of 64 * kGb in host() is 68719476736 bytes.
inline constexpr std::int64_t kGb = 1073741824;

inline KoraHclDiskInfo disk(std::vector<KoraDiskCompatibilityType> types) {
  KoraHclDiskInfo d;
  d.deviceName = "t10.disk";
  d.koraDisk = true;
  d.koraCompatibility = std::move(types);
  return d;
}

// A controller that is listed and certified for the release, its driver and its firmware.
inline KoraHclControllerInfo qualified(const std::string& displayName,
                                       std::vector<KoraConfigType> configs = {
                                           KoraConfigType::kora}) {
  return certifiedController(displayName, std::move(configs));
}

inline KoraHclNicInfo nic(const std::string& name, std::int32_t mbps) {
  KoraHclNicInfo n;
  n.deviceName = name;
  n.driverName = "hnxgb";
  n.nicLinkSpeedInMbps = mbps;
  return n;
}

// The record calls itself "h1" while judged() passes "tovra-1" by default, so the two names differ
// unless a test aligns them.
inline KoraHostHclInfo host(const std::string& release,
                            std::vector<KoraHclControllerInfo> controllers,
                            std::int64_t memoryBytes = 64 * kGb) {
  KoraHostHclInfo h;
  h.hostname = "h1";
  h.hclChecked = true;
  h.releaseName = release;
  h.controllers = std::move(controllers);
  KoraHclComputeResource compute;
  compute.memory.memorySize = memoryBytes;
  h.computeResource = compute;
  return h;
}

inline HostResult judged(KoraHostHclInfo h, const Judging& judging = {},
                         HostSystemInfo system = {"Brex", "K740"},
                         const std::string& hostname = "tovra-1") {
  return JudgeHost(hostname, std::move(h), std::move(system), std::nullopt, judging);
}

inline std::string render(KoraHostHclInfo h, const Judging& judging = {}) {
  return RenderHostReport(judged(std::move(h), judging));
}

// A plain, case-sensitive substring search; an empty part is always found.
inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline const std::string kYes = "<span class=\"label label-success\">yes</span>";
inline const std::string kNo = "<span class=\"label label-danger\">no</span>";

}  // namespace kora::test::hostrecords
