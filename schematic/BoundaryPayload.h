// The payload and typing rules the module-input and module-output components share: the
// versioned payload reader, the old label swap, and the flag bits of the stream modes.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>

class CArchive;

struct BoundaryPayload
{
    int type;
    uint8_t flags;
    CString label;
};

// Reads the payload into p (type translated); false when a legacy id reads nothing. The
// type is one byte before version 145 when byteType is set; readsLabel is the input form.
bool ReadBoundaryPayload(CArchive& ar, int16_t version, bool createdAsBase, bool byteType,
                         bool readsLabel, BoundaryPayload* p);
void WriteBoundaryPayload(CArchive& ar, int type, uint8_t flags, const CString& label);
// Below version 127 a non-empty label and the caption trade places.
void SwapOldLabel(int16_t version, CString* label, CString* caption);
// 39, 44 or 45 for the stream-mode bit that is set (in that order); 0 without one.
int BoundaryStreamTypeFor(uint8_t flags);
// The flags a type set by the user gives: 0 for Template, the fixed bit, plus a stream mode.
uint8_t BoundaryFlagsForType(int type);
// The fixed bit is set, the stream bit is clear and the type is in the mono/poly class cls:
// the connector carries a stream form not yet announced across the module edge.
bool IsPendingStream(uint8_t flags, int type, uint8_t bit, int cls);
