// The shared construction of the stream primitives (see CInstStreamPrimitive.h).
#include "components/stream/primitives/CInstStreamPrimitive.h"

#include "code/asm/CompiledCode.h"
#include "engine/ComponentFactory.h"
#include "resources/StringResources.h"

CInstStreamPrimitive::CInstStreamPrimitive(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y, PrimitiveTexts texts)
    : CInstStreamBase(CurrentTypeId(typeId), engine, parent, x, y), m_texts(texts)
{
}

CInstStreamPrimitive::~CInstStreamPrimitive() = default;

int16_t CInstStreamPrimitive::CurrentTypeId(int typeId)
{
    return static_cast<int16_t>(GetFactoryCreatedAs(typeId));
}

CString CInstStreamPrimitive::GetName()
{
    return LoadResourceString(m_texts.name);
}

CString CInstStreamPrimitive::GetHelp()
{
    return LoadResourceString(m_texts.help);
}

void CInstStreamPrimitive::RegisterWithSynth()
{
    CInstStreamBase::RegisterWithSynth();
    TakeCode();
}

void CInstStreamPrimitive::ResolveExternals(CompiledCode&) {}

void CInstStreamPrimitive::TakeCode()
{
    if (m_pCode || !GetSynth())
        return;
    const CString key = TemplateKey();
    if (!ReplaceCodeFromCache(key))
        InitCodeFromTemplate(key, TemplateText());
    if (m_pCode)
        ResolveExternals(*m_pCode);
}

CInstStreamFixed::CInstStreamFixed(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y, PrimitiveTexts texts, const char* text)
    : CInstStreamPrimitive(typeId, engine, parent, x, y, texts), m_text(text)
{
}

CInstStreamFixed::CInstStreamFixed(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y, PrimitiveTexts texts, TextFunction text)
    : CInstStreamPrimitive(typeId, engine, parent, x, y, texts), m_textFunction(text)
{
}

CString CInstStreamFixed::TemplateText() const
{
    return m_textFunction ? m_textFunction() : CString(m_text);
}
