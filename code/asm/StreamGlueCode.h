// The glue-code pieces a stream input emits when it sums several links (or converts one link
// of another value kind) into a slot of its own: load the first value into the working
// register, accumulate each further value (booleans are OR-ed), store the register. The
// assembler provides the pieces (IStreamGlueCode, installed once with SetStreamGlueCode);
// until one is installed every piece is empty.
//
// StreamCodeBuffer is the code buffer compile passes write into: every append is checked
// against the capacity before it happens, and a piece that does not fit sets the overflow flag
// instead of being written.
#pragma once

#include <cstdint>
#include <vector>

struct StreamCodeBuffer
{
    uint8_t* bytes = nullptr;
    int32_t capacity = 0;
    bool overflow = false;

    // Copies the piece to bytes + *pos and advances *pos, or sets overflow when it does not fit.
    void Append(const std::vector<uint8_t>& piece, int32_t* pos);
};

// 1 for the double stream types, 2 for the boolean stream types, 0 for every other type.
int GetStreamValueKind(int connectorType);

class IStreamGlueCode
{
public:
    virtual ~IStreamGlueCode() = default;
    virtual std::vector<uint8_t> GetStreamLoadCode(int fromType, int toType, int sourceOffset, int scratchOffset) = 0;
    virtual std::vector<uint8_t> GetStreamAccumulateCode(int fromType, int toType, int sourceOffset,
                                                         int scratchOffset) = 0;
    virtual std::vector<uint8_t> GetStreamStoreCode(int type, int targetOffset) = 0;
};

// Installs the assembler's pieces (null removes them); answers the previous provider.
IStreamGlueCode* SetStreamGlueCode(IStreamGlueCode* provider);

std::vector<uint8_t> GetStreamLoadCode(int fromType, int toType, int sourceOffset, int scratchOffset);
std::vector<uint8_t> GetStreamAccumulateCode(int fromType, int toType, int sourceOffset, int scratchOffset);
std::vector<uint8_t> GetStreamStoreCode(int type, int targetOffset);
