// The schematic the preset-chunk fuzz target reads chunks into, and that its seeds are written
// from: a preset manager with three programs and, in order, a float, a string and a
// three-element float array, every program holding values of its own. The input layout: one
// byte (bit 0 set: a program chunk, else a bank chunk), then the host chunk. A header only.
#pragma once

#include "components/presets/CInstPresetBase.h"
#include "components/presets/CInstPresetManager.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/support/ModelTestComponents.h"

#include <cstdint>
#include <string>
#include <vector>

struct PresetChunkRig
{
    PresetChunkRig()
    {
        using namespace modeltest;
        CInstCustom* root = t.root;
        manager = Make<CInstPresetManager>(CInstPresetManager::kTypeId);
        f = Make<CInstPresetFloat>(CInstPresetFloat::kTypeId);
        s = Make<CInstPresetString>(CInstPresetString::kTypeId);
        a = Make<CInstPresetFloatArray>(CInstPresetFloatArray::kTypeId);
        CMemFile shape(256);
        {
            CArchive ar(&shape, CArchive::store);
            ar << int32_t(1) << int32_t(3) << 1.0f << 2.0f << 3.0f << uint8_t(0) << 1.0f << 2.0f
               << 3.0f << 2.0f;
        }
        shape.Seek(0, CFile::begin);
        CArchive in(&shape, CArchive::load);
        a->LoadBinData(in, 150);
        for (CInst* item : {static_cast<CInst*>(f), static_cast<CInst*>(s)})
        {
            auto* order = Place(root, new TestSource(root, kFloat));
            order->f = item == f ? 0.0f : 1.0f;
            Wire(root, order, 0, item, item == f ? 9 : 4);
            order->Fire();
        }
        auto* fValue = Place(root, new TestSource(root, kFloat));
        Wire(root, fValue, 0, f, 1);
        auto* sValue = Place(root, new TestSource(root, kString));
        Wire(root, sValue, 0, s, 1);
        auto* count = Place(root, new TestSource(root, kInt));
        Wire(root, count, 0, manager, 0);
        count->i = 3;
        count->Fire();
        for (int p = 0; p < 3; ++p)
        {
            manager->SetProgram(p, true, true);
            fValue->f = static_cast<float>(p) + 0.5f;
            fValue->Fire();
            sValue->s = CString(std::string(static_cast<size_t>(p) + 1, 'x'));
            sValue->Fire();
        }
        manager->SetProgram(1, true, true);
    }

    template <class T> T* Make(int typeId)
    {
        CInst* c = CreateComponent(t.root, typeId, &t.engine, 1, 10);
        modeltest::Place(t.root, c);
        if (c != manager && manager)
            modeltest::Wire(t.root, manager, 0, c, 0);
        return static_cast<T*>(c);
    }

    // Every stored value and every name.
    std::string State()
    {
        std::string text;
        for (float v : f->GetStored())
            text += std::to_string(v) + ",";
        for (const CString& v : s->GetStored())
            text += v.Str() + ",";
        for (const auto& program : a->GetStored())
            for (float v : program)
                text += std::to_string(v) + ",";
        for (int p = 0; p < 3; ++p)
            text += manager->GetProgramName(p).Str() + ",";
        return text;
    }

    modeltest::TestEngine t;
    CInstPresetManager* manager = nullptr;
    CInstPresetFloat* f = nullptr;
    CInstPresetString* s = nullptr;
    CInstPresetFloatArray* a = nullptr;
};
