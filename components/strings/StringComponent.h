// What the string components share: the common declarations of a component class, pulls of
// an input that answer the empty value when the input is missing, and the base of the
// components that pass every trigger straight on.
#pragma once

#include "engine/CInst.h"
#include "platform/mfc/CString.h"

#include <vector>

// The constructor (running `body`), class name and texts of a string component.
#define KESTRUNE_STRING_COMPONENT_WITH(Class, Base, body)                                          \
  public:                                                                                          \
    Class(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)                           \
        : Base(static_cast<int16_t>(typeId), engine, parent, x, y)                                 \
    {                                                                                              \
        body                                                                                       \
    }                                                                                              \
    const char* GetRuntimeClassName() const override                                               \
    {                                                                                              \
        return #Class;                                                                             \
    }                                                                                              \
    CString GetName() override;                                                                    \
    CString GetHelp() override;

// Put at the top of a string component's class.
#define KESTRUNE_STRING_COMPONENT(Class, Base) KESTRUNE_STRING_COMPONENT_WITH(Class, Base, )
// The same for a component that announces its values once loading has finished.
#define KESTRUNE_STRING_COMPONENT_CREATED_AFTER_LOAD(Class, Base)                                  \
    KESTRUNE_STRING_COMPONENT_WITH(Class, Base, QueueForAfterLoad();)

// The name and help texts of a class, by string id.
#define KESTRUNE_STRING_TEXTS(Class, nameId, helpId)                                               \
    CString Class::GetName()                                                                       \
    {                                                                                              \
        return LoadResourceString(nameId);                                                         \
    }                                                                                              \
    CString Class::GetHelp()                                                                       \
    {                                                                                              \
        return LoadResourceString(helpId);                                                         \
    }

namespace kestrune
{
CString PullString(CInst* c, int inIndex, uint32_t stamp);
int PullInt(CInst* c, int inIndex, uint32_t stamp);
float PullFloat(CInst* c, int inIndex, uint32_t stamp);
bool PullBoolean(CInst* c, int inIndex, uint32_t stamp);
std::vector<CString>* PullStringArray(CInst* c, int inIndex, uint32_t stamp);
// Triggers every output, in order, with `stamp`.
void TriggerOutputs(CInst* c, uint32_t stamp);
void TriggerOutput(CInst* c, int outIndex, uint32_t stamp);
// A file named by the schematic: a relative path, or a bare file name, is taken from the
// folder of `c`'s schematic (CSynth::GetSchematicFolder), so the files beside a schematic move
// with it; an absolute path stays. Without an engine the text is only tidied.
CString ResolveSchematicPath(CInst* c, const CString& text);
} // namespace kestrune

// Passes every trigger on to its outputs, in order, with the same stamp and no
// repeated-stamp test.
class CInstStringPassThrough : public CInst
{
  public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

// Passes a trigger on to its outputs once per stamp.
class CInstStringOncePerStamp : public CInst
{
  public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

  private:
    int32_t m_lastStamp = -1;
};
