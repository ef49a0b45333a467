#pragma once

#include <string>

#include "binding/BuiltinTypes.h"
#include "binding/RecordDeclaration.h"

// The part of a host's network configuration that maps kernel interfaces to physical uplinks.
// Only the fields that mapping reads are declared; a host's answer carries more.

namespace kora {

#define KORA_HOST_VIRTUAL_SWITCH_FIELDS(F) \
  F(key, std::string, req)                 \
  F(pnic, Array<std::string>, opt)
/// A standard switch: its key and the keys of its physical uplinks.
KORA_RECORD(HostVirtualSwitch, DynamicData, "tal.host.VirtualSwitch", kBuiltinTypeVersion,
            KORA_HOST_VIRTUAL_SWITCH_FIELDS);

#define KORA_HOST_PORT_GROUP_PORT_FIELDS(F) F(key, std::string, opt)
/// One port of a port group.
KORA_RECORD(HostPortGroupPort, DynamicData, "tal.host.PortGroup.Port", kBuiltinTypeVersion,
            KORA_HOST_PORT_GROUP_PORT_FIELDS);

#define KORA_HOST_PORT_GROUP_FIELDS(F)   \
  F(port, Array<HostPortGroupPort>, opt) \
  F(vswitch, std::string, opt)
/// A port group: its ports and the key of the standard switch it belongs to.
KORA_RECORD(HostPortGroup, DynamicData, "tal.host.PortGroup", kBuiltinTypeVersion,
            KORA_HOST_PORT_GROUP_FIELDS);

#define KORA_HOST_PROXY_SWITCH_FIELDS(F) \
  F(dvsUuid, std::string, req)           \
  F(pnic, Array<std::string>, opt)
/// The host's proxy of a distributed switch: the switch's UUID and the keys of its uplinks.
KORA_RECORD(HostProxySwitch, DynamicData, "tal.host.ProxySwitch", kBuiltinTypeVersion,
            KORA_HOST_PROXY_SWITCH_FIELDS);

#define KORA_HOST_OPAQUE_NETWORK_FIELDS(F) \
  F(opaqueNetworkId, std::string, req)     \
  F(pnicZone, Array<std::string>, opt)
/// An opaque network: its id and the keys of the uplink zones it uses.
KORA_RECORD(HostOpaqueNetwork, DynamicData, "tal.host.OpaqueNetwork", kBuiltinTypeVersion,
            KORA_HOST_OPAQUE_NETWORK_FIELDS);

#define KORA_HOST_UPLINK_ZONE_FIELDS(F) F(key, std::string, req)
/// One uplink zone of an opaque switch.
KORA_RECORD(HostUplinkZone, DynamicData, "tal.host.OpaqueSwitch.UplinkZone", kBuiltinTypeVersion,
            KORA_HOST_UPLINK_ZONE_FIELDS);

#define KORA_HOST_OPAQUE_SWITCH_FIELDS(F) \
  F(pnic, Array<std::string>, opt)        \
  F(pnicZone, Array<HostUplinkZone>, opt)
/// An opaque switch: the keys of its uplinks and the uplink zones it serves.
KORA_RECORD(HostOpaqueSwitch, DynamicData, "tal.host.OpaqueSwitch", kBuiltinTypeVersion,
            KORA_HOST_OPAQUE_SWITCH_FIELDS);

#define KORA_HOST_NETWORK_INFO_FIELDS(F)          \
  F(vswitch, Array<HostVirtualSwitch>, opt)       \
  F(portgroup, Array<HostPortGroup>, opt)         \
  F(proxySwitch, Array<HostProxySwitch>, opt)     \
  F(opaqueNetwork, Array<HostOpaqueNetwork>, opt) \
  F(opaqueSwitch, Array<HostOpaqueSwitch>, opt)
/// A host's network configuration: switches, port groups and opaque networks.
KORA_RECORD(HostNetworkInfo, DynamicData, "tal.host.NetworkInfo", kBuiltinTypeVersion,
            KORA_HOST_NETWORK_INFO_FIELDS);

}  // namespace kora
