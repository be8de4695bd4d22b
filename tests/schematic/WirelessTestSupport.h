// What the wireless and automatic-panel tests share: reading a module fixture and loading a
// module record the way the plugin loads a schematic (loading flag set, saved receiver paths
// resolved once the whole record is read). A header only.
#pragma once

#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"

#include "catalogue/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> ReadModuleFixture(const char* name)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) + "/modules/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The module record (type id first) as a new child of the root; every byte must be read.
inline CInstCustom* LoadAsPlugin(modeltest::TestEngine& t, const std::vector<uint8_t>& bytes,
                                 int16_t version)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    EXPECT_EQ(ar.ReadValue<int16_t>(), 1);
    auto* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 0, 0));
    t.root->m_pContents->AddComponent(module);
    {
        ModuleLoadScope loading(&t.engine);
        module->LoadBin(ar, version);
        t.engine.ResolveWirelessPaths();
    }
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    return module;
}
