// CInstStreamPrimitive: the base of the built-in stream components whose per-sample work is one
// fixed assembler template (filters, delays, oscillators, arithmetic, comparison, conversions).
// A primitive keeps no fields of its own beyond an optional block its code reaches by address
// and stores nothing but the common component record; everything at run time is the compiled
// template, placed and bound by the stream compile pass of CInstStreamBase.
//
// Construction, in this order:
//   1. an old type id is mapped to its current id (the factory data's "created as" column,
//      GetFactoryCreatedAs) and the CInstStreamBase part is built with the current id, so the
//      component takes that id's symbol, connectors and texts and is saved under it;
//   2. the derived class allocates and clears any block it owns;
//   3. the derived constructor calls TakeCode() last: the template key (TemplateKey: the class
//      name, plus ":" and an operation word for the classes serving several operations, chosen
//      from the current id), then the cached code of the key when there is one, else the
//      template text (TemplateText, built only then) assembled and cached under the key; then
//      the externals the text declares ("__const" names) are bound to the component's blocks
//      (ResolveExternals).
// All instances of one key share one text: nothing that differs between instances may appear
// in it. Each instance owns a clone of the cached code, so state variables live in each
// process's data memory and every instance has its own. A template the assembler rejects is
// cached empty with its error flag; every instance of the key then shows the flag and emits
// nothing. Without an engine a primitive takes no code (its outputs are still allocated and
// read zeros); it takes it when it is registered with an engine later.
#pragma once

#include "engine/CInstStreamBase.h"

#include <cstdint>

class CompiledCode;

// The string resource ids of a primitive's name and help text.
struct PrimitiveTexts
{
    unsigned name;
    unsigned help;
};

class CInstStreamPrimitive : public CInstStreamBase
{
  public:
    CInstStreamPrimitive(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         PrimitiveTexts texts);
    ~CInstStreamPrimitive() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamPrimitive"; }
    CString GetName() override;
    CString GetHelp() override;
    void RegisterWithSynth() override;
    // The string ids GetName and GetHelp answer.
    PrimitiveTexts GetTexts() const { return m_texts; }

    // The current id of a type id: an old id's successor, else the id itself.
    static int16_t CurrentTypeId(int typeId);

    // The cache key of this component's template.
    virtual CString TemplateKey() const = 0;
    // A primitive's C++ reads no slot while the engine runs (the end points say otherwise).
    bool ReadsDataOnlyInCode() const override { return true; }
    // Its own variables (a delay's state) neither: only its template's code reads them.
    bool OwnVariablesAreCodeOnly() const override { return true; }

  protected:
    // The template text; asked only when the key is not cached yet.
    virtual CString TemplateText() const = 0;
    // Binds every external the text declares to the component's blocks; nothing by default.
    virtual void ResolveExternals(CompiledCode& code);
    // The code from the cache or the template, with its externals bound (see above). Does
    // nothing without an engine or when the component already holds code.
    void TakeCode();

  private:
    PrimitiveTexts m_texts;
};

// A primitive of one fixed template whose key is its class name. Its text is a literal, or
// comes from a function when numbers are formatted into it (called only when the key is not
// cached yet).
class CInstStreamFixed : public CInstStreamPrimitive
{
  public:
    using TextFunction = CString (*)();
    CString TemplateKey() const override { return GetRuntimeClassName(); }

  protected:
    CInstStreamFixed(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                     PrimitiveTexts texts, const char* text);
    CInstStreamFixed(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                     PrimitiveTexts texts, TextFunction text);
    CString TemplateText() const override;

  private:
    const char* m_text = nullptr;
    TextFunction m_textFunction = nullptr;
};

// A final class of `Base` under its own name (the factory registers classes by name), with the
// factory's constructor.
#define KESTRUNE_STREAM_FINAL_CLASS(Class, Base)                                                   \
    class Class final : public Base                                                                \
    {                                                                                              \
      public:                                                                                      \
        Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);                  \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
    };

// Defines the constructor of a final class of CInstStreamFixed: its name and help ids and its
// text (a literal or a text function); the code is taken last.
#define KESTRUNE_STREAM_FIXED_CONSTRUCTOR(Class, nameId, helpId, text)                             \
    Class::Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)                \
        : CInstStreamFixed(typeId, engine, parent, x, y, {nameId, helpId}, text)                   \
    {                                                                                              \
        TakeCode();                                                                                \
    }
