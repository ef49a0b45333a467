#pragma once

#include <string>

#include "binding/RecordDeclaration.h"
#include "model/KoraVersions.h"

// The records of the cluster health tests that the result tables fill. They belong to the health
// service's own interface; only the fields the tables use are declared.

namespace kora {

#define KORA_CLUSTER_HEALTH_RESULT_COLUMN_INFO_FIELDS(F) \
  F(label, std::string, req)                             \
  F(type, std::string, req)
/// One column of a result table: its label and how its cells read ("dynamic", "string",
/// "health", "healthWithString").
KORA_RECORD(KoraClusterHealthResultColumnInfo, DynamicData,
            "tal.cluster.KoraClusterHealthResultColumnInfo", KORA_VER3,
            KORA_CLUSTER_HEALTH_RESULT_COLUMN_INFO_FIELDS);

#define KORA_CLUSTER_HEALTH_RESULT_ROW_FIELDS(F) F(values, Array<std::string>, opt)
/// One row of a result table, a cell per column.
KORA_RECORD(KoraClusterHealthResultRow, DynamicData, "tal.cluster.KoraClusterHealthResultRow",
            KORA_VER3, KORA_CLUSTER_HEALTH_RESULT_ROW_FIELDS);

#define KORA_CLUSTER_HEALTH_RESULT_TABLE_FIELDS(F)          \
  F(label, std::string, opt)                                \
  F(columns, Array<KoraClusterHealthResultColumnInfo>, opt) \
  F(rows, Array<KoraClusterHealthResultRow>, opt)
/// The result table of one health test.
KORA_RECORD(KoraClusterHealthResultTable, DynamicData, "tal.cluster.KoraClusterHealthResultTable",
            KORA_VER3, KORA_CLUSTER_HEALTH_RESULT_TABLE_FIELDS);

#define KORA_CLUSTER_HEALTH_ACTION_FIELDS(F) \
  F(actionId, std::string, req)              \
  F(actionLabel, std::string, req)           \
  F(enabled, bool, req)
/// An action a health test offers to the user.
KORA_RECORD(KoraClusterHealthAction, DynamicData, "tal.cluster.KoraClusterHealthAction", KORA_VER3,
            KORA_CLUSTER_HEALTH_ACTION_FIELDS);

#define KORA_CLUSTER_HEALTH_TEST_FIELDS(F)            \
  F(testId, std::string, req)                         \
  F(testName, std::string, opt)                       \
  F(testDescription, std::string, opt)                \
  F(testShortDescription, std::string, opt)           \
  F(testHealth, std::string, opt)                     \
  F(testActions, Array<KoraClusterHealthAction>, opt) \
  F(testDetails, Array<KoraClusterHealthResultTable>, opt)
/// One cluster health test with its verdict and result tables.
KORA_RECORD(KoraClusterHealthTest, DynamicData, "tal.cluster.KoraClusterHealthTest", KORA_VER3,
            KORA_CLUSTER_HEALTH_TEST_FIELDS);

}  // namespace kora
