// What the preset tests share: an engine of the plugin's run mode with a recording host, a
// preset manager in its root module, and items created through the factory, each linked to
// the manager and given a source on the inputs a test sets. A header only.
#pragma once

#include "components/presets/CInstPresetBase.h"
#include "components/presets/CInstPresetManager.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/host/HostTestSupport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace presettest
{
using namespace hosttest;

// The format version of today's schematics (every payload field present).
constexpr int16_t kCurrentVersion = 150;

struct PresetRig
{
    PresetRig()
    {
        host.Attach(t.engine);
        manager = Create<CInstPresetManager>(t.root, CInstPresetManager::kTypeId);
    }

    template <class T> T* Item()
    {
        T* item = Create<T>(t.root, T::kTypeId);
        Wire(t.root, manager, 0, item, 0);
        return item;
    }
    // A source of `type` linked to the component's input.
    TestSource* Source(CInst* to, int input, int type)
    {
        TestSource* s = Place(t.root, new TestSource(t.root, type));
        Wire(t.root, s, 0, to, input);
        return s;
    }
    TestSink* Sink(CInst* from, int output, int type)
    {
        TestSink* s = Place(t.root, new TestSink(t.root, type));
        Wire(t.root, from, output, s, 0);
        return s;
    }
    // Sets the manager's program count through its input 0.
    void SetProgramCount(int count)
    {
        if (!countSource)
            countSource = Source(manager, 0, kInt);
        countSource->i = count;
        countSource->Fire();
    }
    int AutomationCalls() const
    {
        int n = 0;
        for (const HostCall& c : host.calls)
            n += !c.fl && c.code == host_request::kAutomateParameter;
        return n;
    }

    TestEngine t;
    RecordingHost host;
    CInstPresetManager* manager = nullptr;
    TestSource* countSource = nullptr;
};

// Loads a payload written by `write` into the component, as a schematic load would.
template <class Write> void LoadPayload(CInst* c, Write write, int16_t version = kCurrentVersion)
{
    CMemFile file(1024);
    {
        CArchive out(&file, CArchive::store);
        write(out);
    }
    file.Seek(0, CFile::begin);
    CArchive in(&file, CArchive::load);
    c->LoadBinData(in, version);
}

// A float array with `programs` programs of `elements` elements, program p element e holding
// p * 10 + e, and the given order.
inline void ShapeArray(CInstPresetFloatArray* a, int programs, int elements, float order)
{
    LoadPayload(a,
                [&](CArchive& ar)
                {
                    ar << int32_t(programs) << int32_t(elements);
                    for (int p = 0; p < programs; ++p)
                        for (int e = 0; e < elements; ++e)
                            ar << float(p * 10 + e);
                    ar << uint8_t(0);
                    for (int e = 0; e < elements; ++e)
                        ar << float(e);
                    ar << order;
                });
}
} // namespace presettest
