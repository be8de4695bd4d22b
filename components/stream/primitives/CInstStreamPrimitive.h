// INTERIM STUB (not committed): stands in for the shared base until it is merged.
#pragma once
#include "engine/CInstStreamBase.h"
#include "resources/StringResources.h"
struct PrimitiveInfo
{
    const char* key;
    const char* text;
    int nameId;
    int helpId;
};
class CInstStreamPrimitive : public CInstStreamBase
{
  public:
    CInstStreamPrimitive(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         const PrimitiveInfo& info)
        : CInstStreamBase(typeId, engine, parent, x, y), m_info(info)
    {
    }
    CString GetName() override { return LoadResourceString(m_info.nameId); }
    CString GetHelp() override { return LoadResourceString(m_info.helpId); }

  protected:
    void TakeTemplateCode()
    {
        if (!ReplaceCodeFromCache(m_info.key))
            InitCodeFromTemplate(m_info.key, m_info.text);
    }
    PrimitiveInfo m_info;
};
