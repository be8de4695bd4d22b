// One input of the module-load fuzz target, read as tests/fuzz/ModuleLoadFuzz.cpp reads it:
// the schematic stream's format version (little-endian int16), then one component record
// (normally a module record, type id 1), created through the catalogue in a fresh engine,
// loaded with that version, its wireless senders paired by their saved paths as after a whole
// schematic and, when the load does not throw, saved again. The fuzz target and
// the tests that replay its findings (tests/fixtures/fuzz/module_load/) share it.
#pragma once

#include "catalogue/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace modeltest
{
// False when the input is too short to hold a record or names no component; bytes that end
// early end the load in a CArchiveException, which is caught.
inline bool LoadModuleInput(const std::uint8_t* data, size_t size)
{
    if (size < 4)
        return false;
    VersionedRecord input = SplitVersionedRecord(data, size);
    TestEngine t;
    CMemFile file(std::move(input.bytes));
    CArchive ar(&file, CArchive::load);
    try
    {
        const int16_t typeId = ar.ReadValue<int16_t>();
        CInst* c = CreateComponent(t.root, typeId, &t.engine, 0, 0);
        if (!c)
            return false;
        t.root->m_pContents->AddComponent(c);
        c->LoadBin(ar, input.version);
        t.engine.ResolveWirelessPaths();
        SaveRecord(c);
    }
    catch (const CArchiveException&)
    {
    }
    return true;
}
} // namespace modeltest
