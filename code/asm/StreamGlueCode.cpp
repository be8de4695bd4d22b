// The glue-code seam: value kinds of the stream types and the installed provider of pieces.
#include "code/asm/StreamGlueCode.h"

#include "engine/CInOutSymbol.h"

#include <cstring>

namespace
{
IStreamGlueCode* g_provider = nullptr;
}

void StreamCodeBuffer::Append(const std::vector<uint8_t>& piece, int32_t* pos)
{
    if (piece.empty())
        return;
    const int64_t end = static_cast<int64_t>(*pos) + static_cast<int64_t>(piece.size());
    if (!bytes || *pos < 0 || end > capacity)
    {
        overflow = true;
        return;
    }
    std::memcpy(bytes + *pos, piece.data(), piece.size());
    *pos = static_cast<int32_t>(end);
}

int GetStreamValueKind(int connectorType)
{
    if (IsConnectorTypeInClass(connectorType, kTypeClassDoubleStream))
        return 1;
    if (IsConnectorTypeInClass(connectorType, kTypeClassBoolStream))
        return 2;
    return 0;
}

IStreamGlueCode* SetStreamGlueCode(IStreamGlueCode* provider)
{
    IStreamGlueCode* previous = g_provider;
    g_provider = provider;
    return previous;
}

std::vector<uint8_t> GetStreamLoadCode(int fromType, int toType, int sourceOffset, int scratchOffset)
{
    return g_provider ? g_provider->GetStreamLoadCode(fromType, toType, sourceOffset, scratchOffset)
                      : std::vector<uint8_t>();
}

std::vector<uint8_t> GetStreamAccumulateCode(int fromType, int toType, int sourceOffset, int scratchOffset)
{
    return g_provider ? g_provider->GetStreamAccumulateCode(fromType, toType, sourceOffset, scratchOffset)
                      : std::vector<uint8_t>();
}

std::vector<uint8_t> GetStreamStoreCode(int type, int targetOffset)
{
    return g_provider ? g_provider->GetStreamStoreCode(type, targetOffset) : std::vector<uint8_t>();
}
