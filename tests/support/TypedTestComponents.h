// The test components that schematic fixtures name by type id, made once for every test that
// loads such a fixture (tests/fixtures/modules/make_modules.py, tests/fixtures/modres/
// make_deprecated.py, the module-load fuzz corpus): 900 a float source whose payload is its
// value, 901 a float sink, 902 a pass-through that adds 1 to what it pulls, 903 a source of
// the area its payload holds (x, y, width, height as floats). The ids lie above the
// catalogue's classes and below the table's end; EnsureTypedTestComponents() gives each a
// 4 x 4 symbol and its factory once per process. The wireless fixtures (tests/fixtures/modules/
// make_wireless.py) name two more, made by EnsureWirelessTestComponents(): 910 a source of the
// given type whose payload is its float value, 911 a sink of the given type.
#pragma once

#include "catalogue/ComponentFactory.h"
#include "engine/CPrimitiveSymbol.h"
#include "gui/GuiValues.h"
#include "platform/mfc/CArchive.h"
#include "tests/support/ModelTestComponents.h"

namespace modeltest
{
constexpr int kTestSourceType = 900;
constexpr int kTestSinkType = 901;
constexpr int kTestPassType = 902;
constexpr int kTestAreaSourceType = 903;

class TypedSource : public TestSource
{
  public:
    explicit TypedSource(CInstCustom* parent) : TestSource(parent, kFloat)
    {
        m_pSymbol = GetPrimitiveSymbol(kTestSourceType);
    }
    void LoadBinData(CArchive& ar, int16_t) override { ar >> f; }
    void SaveBinData(CArchive& ar) override { ar << f; }
};

class TypedSink : public TestSink
{
  public:
    explicit TypedSink(CInstCustom* parent) : TestSink(parent)
    {
        m_pSymbol = GetPrimitiveSymbol(kTestSinkType);
    }
};

// Adds 1 to what it pulls; passes triggers on.
class TypedPass : public TestAdder
{
  public:
    explicit TypedPass(CInstCustom* parent) : TestAdder(parent, 1)
    {
        m_pSymbol = GetPrimitiveSymbol(kTestPassType);
    }
    float R2L_GetFloat(uint32_t stamp, int i) override
    {
        return 1 + TestAdder::R2L_GetFloat(stamp, i);
    }
};

// Answers the area of its record on output 0.
class TypedAreaSource : public TestSource
{
  public:
    explicit TypedAreaSource(CInstCustom* parent) : TestSource(parent, kArea)
    {
        m_pSymbol = GetPrimitiveSymbol(kTestAreaSourceType);
        area = &m_area;
    }
    void LoadBinData(CArchive& ar, int16_t) override
    {
        ar >> m_area.x >> m_area.y >> m_area.width >> m_area.height;
    }

    AreaValue m_area;
};

constexpr int kWirelessTestSourceType = 910;
constexpr int kWirelessTestSinkType = 911;

class WirelessTestSource : public TestSource
{
  public:
    explicit WirelessTestSource(CInstCustom* parent, int type = kFloat) : TestSource(parent, type)
    {
        m_pSymbol = GetPrimitiveSymbol(kWirelessTestSourceType);
    }
    void LoadBinData(CArchive& ar, int16_t) override { ar >> f; }
    void SaveBinData(CArchive& ar) override { ar << f; }
    int R2L_GetOffset(int) override { return offset; }
    int offset = 0;
};

class WirelessTestSink : public TestSink
{
  public:
    explicit WirelessTestSink(CInstCustom* parent, int type = kFloat) : TestSink(parent, type)
    {
        m_pSymbol = GetPrimitiveSymbol(kWirelessTestSinkType);
    }
};

inline CInst* MakeTypedTestComponent(int typeId, CSynth*, CInstCustom* parent, int, int)
{
    switch (typeId)
    {
    case kTestSourceType:
        return new TypedSource(parent);
    case kTestSinkType:
        return new TypedSink(parent);
    case kTestPassType:
        return new TypedPass(parent);
    case kWirelessTestSourceType:
        return new WirelessTestSource(parent);
    case kWirelessTestSinkType:
        return new WirelessTestSink(parent);
    default:
        return new TypedAreaSource(parent);
    }
}

inline void EnsureTypedTestComponents()
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    if (table[kTestSourceType])
        return;
    for (int id : {kTestSourceType, kTestSinkType, kTestPassType, kTestAreaSourceType})
    {
        NewPrimitiveSymbol(table, id)->SetBox(0, 0, 4, 4);
        RegisterComponentFactory(id, MakeTypedTestComponent);
    }
}

inline void EnsureWirelessTestComponents()
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    if (table[kWirelessTestSourceType])
        return;
    for (int id : {kWirelessTestSourceType, kWirelessTestSinkType})
    {
        NewPrimitiveSymbol(table, id)->SetBox(0, 0, 4, 4);
        RegisterComponentFactory(id, MakeTypedTestComponent);
    }
}
} // namespace modeltest
