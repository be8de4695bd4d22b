// The float-vector record of the schematic stream (int32 count, then that many float32
// values, little-endian) and its text form. The preset components keep their per-program
// values with these.
#pragma once

#include "platform/mfc/CString.h"

#include <vector>

class CArchive;

// Reads the count, then fills the vector (sized by the caller) from its first slot: stored
// values while there are any, then `fill`; stored values beyond the vector's size are read
// and skipped, so the archive always ends up right after the record. A count of 0 or less
// fills the whole vector; a count larger than the bytes left is a load error
// (CArchiveException) before anything is read.
void ReadFloatVector(CArchive& ar, std::vector<float>& values, float fill);
// The count (the vector's size), then every value.
void WriteFloatVector(CArchive& ar, const std::vector<float>& values);
// Every value as "%.6f", one tab between two values.
void AppendFloatVectorText(CString& text, const std::vector<float>& values);
