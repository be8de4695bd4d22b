// The module writer's building blocks, shared by the files of the build-time program that
// writes the built-in MODULE resources (MakeModuleResources.cc and the replacement builders).
// Host-program code only: the library never includes it.
#pragma once

#include "catalogue/ComponentFactory.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CInstCustom.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

inline constexpr int kModuleInputType = 138;
inline constexpr int kModuleOutputType = 139;
inline constexpr float kZoom = 8.0f;

// Connectors of a layout: type names separated by spaces; "T" is Template (any type).
inline int ConnectorTypeByName(const std::string& name)
{
    if (name == "T")
        return kConnectorTypeTemplate;
    for (int id = 0; id < kConnectorTypeCount; ++id)
        if (GetConnectorTypeName(id) == name.c_str())
            return id;
    std::cerr << "MakeModuleResources: unknown connector type \"" << name << "\"\n";
    std::exit(1);
}

inline std::vector<int> ConnectorTypes(const char* names)
{
    std::vector<int> types;
    std::istringstream words(names);
    for (std::string word; words >> word;)
        types.push_back(ConnectorTypeByName(word));
    return types;
}

// One module under construction.
class ModuleBuilder
{
  public:
    ModuleBuilder(int id, const char* caption, float zoom)
        : m_id(id), m_module(new CInstCustom(nullptr, nullptr, 0, 0))
    {
        m_module->m_caption = caption;
        m_module->m_zoom = zoom;
    }

    // The component, or null (noted as a gap) when its type has no class.
    CInst* Add(int typeId, int x, int y)
    {
        CInst* c = m_module->AddNewComponent(x, y, typeId, 1.0f);
        if (!c)
            m_missing.push_back(typeId);
        return c;
    }
    CInst* AddInput(int type, int x, int y)
    {
        CInst* c = Add(kModuleInputType, x, y);
        if (c)
            c->SetOutputType(0, type);
        return c;
    }
    CInst* AddOutput(int type, int x, int y)
    {
        CInst* c = Add(kModuleOutputType, x, y);
        if (c)
            c->SetInputType(0, type);
        return c;
    }
    // Nothing when either end is missing.
    void Link(CInst* from, int out, CInst* to, int in)
    {
        m_module->LinkOutputToInput(from, to, out, in);
    }

    // [byte count after the version] [version] [module record].
    std::vector<uint8_t> Write()
    {
        m_module->UpdateInOuts();
        CMemFile body;
        {
            CArchive ar(&body, CArchive::store);
            m_module->SaveBin(ar);
            ar.Close();
        }
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        ar << static_cast<int32_t>(body.GetLength()) << kSchematicFileVersion;
        ar.Write(body.Data().data(), body.Data().size());
        ar.Close();
        return file.Data();
    }

    int m_id;
    std::unique_ptr<CInstCustom> m_module;
    std::vector<int> m_missing;
};

// An edit box of the kind `typeId` (Float, Int or Boolean) holding `value`: a constant.
inline CInst* ConstantBox(ModuleBuilder& b, int typeId, double value, int x, int y)
{
    auto* box = dynamic_cast<CInstAllEdit*>(b.Add(typeId, x, y));
    if (!box)
        return nullptr;
    box->m_floatValue = static_cast<float>(value);
    box->m_intValue = static_cast<int32_t>(value);
    box->m_boolValue = value != 0;
    box->UpdateText();
    return box;
}

// A String edit box holding `text`: a constant string, and so also a constant colour, area,
// font or pen written in the edit box's text forms (components/values/TextForms.h).
inline CInst* TextBox(ModuleBuilder& b, const char* text, int x, int y)
{
    constexpr int kStringBox = 88;
    auto* box = dynamic_cast<CInstAllEdit*>(b.Add(kStringBox, x, y));
    if (!box)
        return nullptr;
    box->m_text = text;
    box->SendText();
    return box;
}

// A view component that takes its view from output 0 of `view` and works in the area at
// output 0 of `area` (its inputs 0 and 1).
inline CInst* AddAreaPart(ModuleBuilder& b, CInst* view, int typeId, CInst* area, int x, int y,
                          const char* caption = nullptr)
{
    CInst* part = b.Add(typeId, x, y);
    if (part && caption)
        part->m_caption = caption;
    b.Link(view, 0, part, 0);
    b.Link(area, 0, part, 1);
    return part;
}

// Module connectors down the left and right edges, in order, and (when given) the component
// doing the work between them: inputs 0 .. innerIns-1 feed its inputs, its outputs 0 ..
// innerOuts-1 feed the module's outputs.
struct Layout
{
    int id;
    const char* caption;
    const char* inputs;
    const char* outputs;
    int inner = 0;
    int innerIns = 0;
    int innerOuts = 0;
};

inline void BuildLayout(ModuleBuilder& b, const Layout& layout)
{
    std::vector<CInst*> ins;
    std::vector<CInst*> outs;
    int row = 0;
    for (int type : ConnectorTypes(layout.inputs))
        ins.push_back(b.AddInput(type, 2, 2 + 3 * row++));
    row = 0;
    for (int type : ConnectorTypes(layout.outputs))
        outs.push_back(b.AddOutput(type, 40, 2 + 3 * row++));
    if (!layout.inner)
        return;
    CInst* inner = b.Add(layout.inner, 20, 2);
    for (int i = 0; i < layout.innerIns; ++i)
        b.Link(ins[static_cast<size_t>(i)], 0, inner, i);
    for (int i = 0; i < layout.innerOuts; ++i)
        b.Link(inner, i, outs[static_cast<size_t>(i)], 0);
}

// A replacement module whose inside is more than its connectors: the builder lays out the
// whole module (usually BuildLayout for the connectors, then the components that compute).
struct ReplacementBuilder
{
    int id;
    void (*build)(ModuleBuilder&, const Layout&);
};

// The builders of the stand-ins for retired types, by family (one file each).
std::span<const ReplacementBuilder> EventReplacementBuilders();
std::span<const ReplacementBuilder> DataReplacementBuilders();
