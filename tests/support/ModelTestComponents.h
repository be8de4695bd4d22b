// Tiny components for the tests and benchmarks of the component model: a source that answers
// fixed values on output 0 (of a chosen connector type) and fires it, a pass-through adder
// (inputs summed onto output 0, triggers passed on with RenewStamp), a sink that records
// triggers and pulls its input, and loop components that pull or trigger through their own
// input. A module with an engine holds them; Wire() links two connectors the way the editor
// does and Unlink() takes a link away again. A header only: tests/support/ holds no test
// executable of its own.
#pragma once

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <string>
#include <vector>

namespace modeltest
{
constexpr int kFloat = kConnectorTypeFloat;
constexpr int kInt = kConnectorTypeInt;
constexpr int kString = kConnectorTypeString;
constexpr int kTrigger = kConnectorTypeTrigger;
constexpr int kBoolean = kConnectorTypeBoolean;
constexpr int kFloatArray = kConnectorTypeFloatArray;
constexpr int kIntArray = kConnectorTypeIntArray;
constexpr int kStringArray = kConnectorTypeStringArray;
constexpr int kArea = kConnectorTypeArea;
constexpr int kBitmap = kConnectorTypeBitmap;
constexpr int kPointArray = kConnectorTypePointArray;
constexpr int kBitmapArray = kConnectorTypeBitmapArray;

// Adds the component to the module's contents at the next position.
template <class T> T* Place(CInstCustom* module, T* component)
{
    component->m_index = static_cast<int16_t>(module->m_pContents->GetComponentCount());
    module->m_pContents->AddComponent(component);
    return component;
}

inline CLink* Wire(CInstCustom* module, CInst* from, int output, CInst* to, int input)
{
    auto* link = new CLink(module);
    link->SetOutput(from->m_outputs[static_cast<size_t>(output)]);
    link->SetInput(to->m_inputs[static_cast<size_t>(input)]);
    module->m_pContents->AddLink(link);
    return link;
}

// Removes the link and announces the change at both of its ends, as the editor does.
inline void Unlink(CLink* link)
{
    CInstInput* in = link->m_pInput;
    CInstOutput* out = link->m_pOutput;
    in->RemoveLink(link);
    link->RemoveEverywhere();
    in->NotifyLinkChanged();
    out->NotifyLinkChanged();
}

class TestSource : public CInst
{
  public:
    TestSource(CInstCustom* parent, int outputType, int outputs = 1)
        : CInst(0, nullptr, parent, 0, 0)
    {
        for (int i = 0; i < outputs; ++i)
            AppendOutput(outputType, 2, static_cast<int16_t>(2 * i + 3));
    }
    void Fire() { m_outputs[0]->L2R_TriggerId(NewStamp()); }

    float R2L_GetFloat(uint32_t, int) override
    {
        ++pulls;
        return f;
    }
    int R2L_GetInt(uint32_t, int) override
    {
        ++pulls;
        return i;
    }
    bool R2L_GetBoolean(uint32_t, int) override
    {
        ++pulls;
        return b;
    }
    CString R2L_GetString(uint32_t, int) override
    {
        ++pulls;
        return s;
    }
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override
    {
        ++pulls;
        return floats;
    }
    std::vector<int32_t>* R2L_GetIntArray(uint32_t, int) override
    {
        ++pulls;
        return ints;
    }
    std::vector<CString>* R2L_GetStringArray(uint32_t, int) override
    {
        ++pulls;
        return strings;
    }
    AreaValue* R2L_GetArea(uint32_t, int) override
    {
        ++pulls;
        return area;
    }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int) override
    {
        ++pulls;
        return bitmap;
    }
    BitmapArray* R2L_GetBitmapArray(uint32_t, int) override
    {
        ++pulls;
        return bitmaps;
    }

    float f = 0;
    int i = 0;
    bool b = false;
    CString s;
    std::vector<float>* floats = nullptr;
    std::vector<int32_t>* ints = nullptr;
    std::vector<CString>* strings = nullptr;
    AreaValue* area = nullptr;
    Gdiplus::Bitmap* bitmap = nullptr;
    BitmapArray* bitmaps = nullptr;
    int pulls = 0;
};

// Sums its inputs onto output 0; passes triggers on once per stamp, renewing the stamp.
class TestAdder : public CInst
{
  public:
    explicit TestAdder(CInstCustom* parent, int inputs = 2) : CInst(0, nullptr, parent, 0, 0)
    {
        for (int k = 0; k < inputs; ++k)
            AppendInput(kFloat, 0, static_cast<int16_t>(2 * k + 3));
        AppendOutput(kFloat, 4, 3);
    }
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
            return;
        ++triggers;
        received.push_back(stamp);
        RenewStamp(&stamp);
        m_outputs[0]->L2R_TriggerId(stamp);
    }
    float R2L_GetFloat(uint32_t stamp, int) override
    {
        float sum = 0;
        for (CInstInput* in : m_inputs)
            sum += in->R2L_GetFloat(stamp);
        return sum;
    }
    int triggers = 0;
    std::vector<uint32_t> received;

  private:
    int32_t m_lastStamp = -1;
};

class TestSink : public CInst
{
  public:
    explicit TestSink(CInstCustom* parent, int inputType = kFloat) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(inputType, 0, 3);
    }
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        ++triggers;
        stamps.push_back(stamp);
        multiLinkSend = IsInMultiLinkSend();
    }
    uint32_t Stamp() { return NewStamp(); }
    float PullFloat() { return m_inputs[0]->R2L_GetFloat(NewStamp()); }
    int PullInt() { return m_inputs[0]->R2L_GetInt(NewStamp()); }
    bool PullBoolean() { return m_inputs[0]->R2L_GetBoolean(NewStamp()); }
    CString PullString() { return m_inputs[0]->R2L_GetString(NewStamp()); }
    int triggers = 0;
    bool multiLinkSend = false;
    std::vector<uint32_t> stamps;
};

// Output 0 linked back to input 0 makes a loop: every pull answers one more than what its
// input answers ("x" prepended for strings); every trigger is passed on, renewing the stamp.
class TestLoop : public CInst
{
  public:
    explicit TestLoop(CInstCustom* parent, int type = kFloat) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(type, 0, 3);
        AppendOutput(type, 4, 3);
    }
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        ++depth;
        ++arrivals;
        maxDepth = std::max(maxDepth, depth);
        CLink* link = m_inputs[0]->GetLinkCount() ? m_inputs[0]->GetLink(0) : nullptr;
        flaggedAt.push_back(link && (link->m_flags & CLink::kFlagTriggerLimit));
        RenewStamp(&stamp);
        if (recurse)
            m_outputs[0]->L2R_TriggerId(stamp);
        --depth;
    }
    float R2L_GetFloat(uint32_t stamp, int) override
    {
        return recurse ? 1 + m_inputs[0]->R2L_GetFloat(stamp) : 1;
    }
    int R2L_GetInt(uint32_t stamp, int) override
    {
        return recurse ? 1 + m_inputs[0]->R2L_GetInt(stamp) : 1;
    }
    bool R2L_GetBoolean(uint32_t stamp, int) override
    {
        ++arrivals;
        return recurse ? m_inputs[0]->R2L_GetBoolean(stamp) : true;
    }
    CString R2L_GetString(uint32_t stamp, int) override
    {
        return recurse ? CString("x") + m_inputs[0]->R2L_GetString(stamp) : CString("x");
    }
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int) override
    {
        ++arrivals;
        if (recurse)
            m_inputs[0]->R2L_GetFloatArray(stamp);
        return &values;
    }
    bool recurse = true;
    int depth = 0;
    int maxDepth = 0;
    int arrivals = 0;
    std::vector<bool> flaggedAt;
    std::vector<float> values{1.0f};
};

// An engine with its root module; the engine deletes the module (and with it every component
// and link).
struct TestEngine
{
    TestEngine() : root(engine.GetRootModule()) {}
    ~TestEngine() = default;
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;
    CSynth engine;
    CInstCustom* root;
};
} // namespace modeltest
