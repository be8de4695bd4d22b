// The stream typing rules the wireless sender and receiver share. Their stream flags have the
// bits of the boundary components (BoundaryTypeFlags): 0 Template, bit 0 fixed, bits 1 to 3
// float, boolean and double stream. A header only.
#pragma once

#include "engine/CInOutSymbol.h"
#include "schematic/BoundaryPayload.h"
#include "schematic/CInstAllIn.h"

#include <cstdint>

namespace wireless
{
// The fixed type a legacy id stands for (187 and 188 View, 202 and 203 Preset); 0 otherwise.
inline int LegacyFixedType(int typeId)
{
    switch (typeId)
    {
    case 187:
    case 188:
        return kConnectorTypeView;
    case 202:
    case 203:
        return kConnectorTypePreset;
    default:
        return kConnectorTypeNone;
    }
}

enum StreamFamily
{
    kNoFamily,
    kFloatFamily,
    kBoolFamily,
    kDoubleFamily,
};

// Stream-flagged: the flag bit is set, or the connector is not fixed and its type lies in the
// stream class (float, boolean or double streams).
inline bool IsFlagged(uint8_t flags, int type, uint8_t bit, int cls)
{
    return (flags & bit) || (!(flags & kBoundaryFixedType) && IsConnectorTypeInClass(type, cls));
}
inline bool IsFloatStreamFlagged(uint8_t flags, int type)
{
    return IsFlagged(flags, type, kBoundaryFloatStream, kTypeClassFloatStream);
}
inline bool IsBoolStreamFlagged(uint8_t flags, int type)
{
    return IsFlagged(flags, type, kBoundaryBoolStream, kTypeClassBoolStream);
}
inline bool IsDoubleStreamFlagged(uint8_t flags, int type)
{
    return IsFlagged(flags, type, kBoundaryDoubleStream, kTypeClassDoubleStream);
}

// The family a connector belongs to: its plain stream type, or a mono/poly type of the family
// while the connector is not fixed or carries the family's stream bit.
inline StreamFamily FamilyOf(uint8_t flags, int type)
{
    const bool loose = !(flags & kBoundaryFixedType);
    if (type == kConnectorTypeStream || (IsConnectorTypeInClass(type, kTypeClassFloatMonoPoly) &&
                                         (loose || (flags & kBoundaryFloatStream))))
        return kFloatFamily;
    if (type == kConnectorTypeStreamBoolean ||
        (IsConnectorTypeInClass(type, kTypeClassBoolMonoPoly) &&
         (loose || (flags & kBoundaryBoolStream))))
        return kBoolFamily;
    if (type == kConnectorTypeStreamDouble ||
        (IsConnectorTypeInClass(type, kTypeClassDoubleMonoPoly) &&
         (loose || (flags & kBoundaryDoubleStream))))
        return kDoubleFamily;
    return kNoFamily;
}

// The type a stream-type request for t gives a connector of the family (0: the request ends).
inline int MapToFamily(StreamFamily family, int t)
{
    switch (family)
    {
    case kFloatFamily:
        return t;
    case kBoolFamily:
        return t == kConnectorTypePoly                             ? kConnectorTypePolyBoolean
               : t == kConnectorTypeMono                           ? kConnectorTypeMonoBoolean
               : IsConnectorTypeInClass(t, kTypeClassBoolMonoPoly) ? t
                                                                   : kConnectorTypeStreamBoolean;
    case kDoubleFamily:
        return IsConnectorTypeInClass(t, kTypeClassDoubleMonoPoly) ? t
               : t == kConnectorTypePoly                           ? kConnectorTypePolyDouble
               : t == kConnectorTypeMono                           ? kConnectorTypeMonoDouble
               : t == kConnectorTypeMono4                          ? kConnectorTypeMono4Double
                                                                   : kConnectorTypeStreamDouble;
    default:
        return kConnectorTypeNone;
    }
}

// Stored connector types of retired ids become their successors; flags before version 60
// were only "fixed or not".
inline uint8_t NormaliseFlags(uint8_t flags, int16_t version)
{
    return version < 60 ? (flags ? 1 : 0) : flags;
}

// Type and caption of two wireless connectors are the same (captions byte for byte).
inline bool SameConnector(int typeA, const CString& captionA, int typeB, const CString& captionB)
{
    return typeA == typeB && captionA == captionB;
}
} // namespace wireless
