// CInstStreamSingleKeyPrimitive: a stream primitive of one operation. Its template key is its
// class name and its template text comes from one function (which formats the numbers of the
// text), so the float and double variants of a primitive differ only in class name, texts and
// that function.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"

class CInstStreamSingleKeyPrimitive : public CInstStreamPrimitive
{
  public:
    using TextFunction = CString (*)();
    CInstStreamSingleKeyPrimitive(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                                  PrimitiveTexts texts, TextFunction text)
        : CInstStreamPrimitive(typeId, engine, parent, x, y, texts), m_text(text)
    {
    }
    CString TemplateKey() const override { return GetRuntimeClassName(); }

  protected:
    CString TemplateText() const override { return m_text(); }

  private:
    TextFunction m_text;
};

// Declares a single-key primitive class: its constructor builds the base and takes its code.
#define KESTRUNE_SINGLE_KEY_PRIMITIVE(Class, id)                                                   \
    class Class : public CInstStreamSingleKeyPrimitive                                             \
    {                                                                                              \
      public:                                                                                      \
        static constexpr int kTypeId = id;                                                         \
        Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);                  \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
    }

// Defines that constructor with the class's name and help ids and its text function.
#define KESTRUNE_SINGLE_KEY_PRIMITIVE_CONSTRUCTOR(Class, nameId, helpId, textFunction)             \
    Class::Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)                \
        : CInstStreamSingleKeyPrimitive(typeId, engine, parent, x, y, {nameId, helpId},            \
                                        textFunction)                                              \
    {                                                                                              \
        TakeCode();                                                                                \
    }
