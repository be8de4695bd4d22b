// What the wireless, automatic-panel and edit-action tests share: reading a module fixture and
// loading a module record the way the plugin loads a schematic (loading flag set, saved
// receiver paths resolved once the whole record is read), and building small trees of modules,
// senders and receivers. A header only.
#pragma once

#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TypedTestComponents.h"

#include "catalogue/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"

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

// ---- small trees: modules, senders and receivers with a caption and a connector type ----

inline CInstCustom* AddModule(CInstCustom* parent, const char* caption)
{
    auto* m = modeltest::Place(
        parent, static_cast<CInstCustom*>(CreateComponent(parent, 1, parent->m_pSynth, 0, 0)));
    m->m_caption = caption;
    return m;
}

inline CInstWirelessOut* AddSender(CInstCustom* m, const char* caption,
                                   int type = modeltest::kFloat, int typeId = 401)
{
    auto* s = modeltest::Place(
        m, static_cast<CInstWirelessOut*>(CreateComponent(m, typeId, m->m_pSynth, 0, 0)));
    s->m_caption = caption;
    s->SetInputType(0, type);
    return s;
}

inline CInstWirelessIn* AddReceiver(CInstCustom* m, const char* caption,
                                    int type = modeltest::kFloat)
{
    auto* r = modeltest::Place(
        m, static_cast<CInstWirelessIn*>(CreateComponent(m, 402, m->m_pSynth, 0, 0)));
    r->m_caption = caption;
    r->SetOutputType(0, type);
    return r;
}

// A sender fed by a source of the value.
inline CInstWirelessOut* AddFedSender(CInstCustom* m, const char* caption, float value,
                                      int type = modeltest::kFloat)
{
    CInstWirelessOut* s = AddSender(m, caption, type);
    auto* src = modeltest::Place(m, new modeltest::WirelessTestSource(m, type));
    src->f = value;
    modeltest::Wire(m, src, 0, s, 0);
    return s;
}
