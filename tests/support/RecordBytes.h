// The bytes of a component's record as SaveBin writes them, and of its own payload as
// SaveBinData writes it, for tests that compare records with expected bytes or read them back.
// A header only.
#pragma once

#include "engine/CInst.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> SaveRecord(CInst* c)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveBin(ar);
    ar.Flush();
    return file.Data();
}

inline std::vector<uint8_t> SavePayload(CInst* c)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveBinData(ar);
    ar.Flush();
    return file.Data();
}
