#include "plugin/PluginExport.h"

#include "catalogue/ComponentFactory.h"
#include "components/code/CInstStreamCode.h"
#include "components/host/CInstExternalDll.h"
#include "engine/BitmapStore.h"
#include "engine/CEngineState.h"
#include "engine/CSynth.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/files/PathUtils.h"
#include "platform/files/WholeFile.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/text/Win1252.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/IconFile.h"
#include "plugin/PluginEntry.h"
#include "plugin/SchematicDocument.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/PluginHeader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

namespace
{
constexpr char kSchematicEntryName[] = "mod.kts";
constexpr int kAsmCodeTypeId = 22;
constexpr int kDspCodeTypeId = 154;

// Writes a stream through `write` into `out`: through the document container (which keeps the
// zip only when it is smaller) when compressing, else plain.
void WriteStream(CMemFile* out, bool compress, const std::function<void(CArchive&)>& write)
{
    if (compress)
    {
        SchematicDocument document(out, false, false);
        write(document.GetArchive());
        document.Close();
        return;
    }
    CArchive ar(out, CArchive::store);
    write(ar);
    ar.Close();
}
// A module path as the messages quote it: "Outer\Inner" (the path text ends in the separator
// that would come before a component's caption).
std::string QuotedModulePath(const CString& path)
{
    std::string text = path.Str();
    if (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}
} // namespace

CString DescribeUnknownType(const CString& path, const UnknownTypeException& e)
{
    CString text;
    text.Format("%s: Schematic Load: Type not found: type %d in module \"%s\" has no component "
                "class in this build",
                path.Str().c_str(), e.m_typeId, QuotedModulePath(e.m_modulePath).c_str());
    return text;
}

CString DescribeLoadFailure(const CString& where, const CArchiveException& e)
{
    if (const auto* unknown = dynamic_cast<const UnknownTypeException*>(&e))
        return DescribeUnknownType(where, *unknown);
    const bool early = e.m_cause == CArchiveException::endOfFile;
    std::string why;
    if (early)
        why = "ends early: the file is cut short or damaged";
    else if (e.m_cause == CArchiveException::badIndex)
        why = "is damaged: it refers outside its own data";
    CString text;
    if (const auto* record = dynamic_cast<const ComponentRecordException*>(&e))
    {
        if (why.empty())
            why = "cannot be read: " + record->m_reason.Str();
        text.Format("%s: Schematic Load: the record of component \"%s\" (type %d) in module "
                    "\"%s\" %s",
                    where.GetString(), record->m_caption.GetString(), record->m_typeId,
                    QuotedModulePath(record->m_modulePath).c_str(), why.c_str());
        return text;
    }
    if (why.empty())
        why = std::string("cannot be read: ") + e.what();
    else if (early)
        why = "ends early or is damaged";
    text.Format("%s: the schematic %s", where.GetString(), why.c_str());
    return text;
}

std::vector<CString> DescribeCodeTextErrors(CInstCustom* module)
{
    std::vector<CString> texts;
    for (int typeId : {kAsmCodeTypeId, kDspCodeTypeId})
    {
        std::vector<CInst*> found;
        module->CollectComponentsOfType(&found, typeId);
        for (CInst* c : found)
        {
            const auto* code = dynamic_cast<const CInstStreamCode*>(c);
            const CString why = code ? code->DescribeTextError() : CString();
            if (why.IsEmpty())
                continue;
            CString text;
            text.Format(
                "code component \"%s\" (type %d) in module \"%s\" does not assemble: %s",
                c->m_caption.GetString(), typeId,
                QuotedModulePath(ModulePathText(c->GetParent(), module, "[noname]")).c_str(),
                why.GetString());
            texts.push_back(text);
        }
    }
    return texts;
}

CInstCustom* LoadModuleFile(CSynth* engine, const CString& path, CString* error)
{
    std::vector<uint8_t> bytes;
    try
    {
        bytes = kestrune::ReadWholeFile(path.Str());
    }
    catch (const kestrune::FileAccessError& e)
    {
        *error = CString(e.what());
        return nullptr;
    }
    CMemFile stream(std::move(bytes));
    CInstCustom* module = nullptr;
    // A file's load, not a paste: components that read their inputs once loading has ended
    // queue for it, and none is sorted behind what is in place.
    ModuleLoadScope loading(engine);
    try
    {
        LoadFailureDescribedScope described;
        ReadSchematicStream(&stream,
                            [&](CArchive& ar)
                            {
                                int16_t version = 0, typeId = 0;
                                ar >> version;
                                if (version > kSchematicFileVersion)
                                {
                                    // Its records may hold what this build cannot read.
                                    error->Format("%s was saved by a newer version (format %d; "
                                                  "this one reads up to %d)",
                                                  path.GetString(), version, kSchematicFileVersion);
                                    return;
                                }
                                ar >> typeId;
                                CInstCustom* root = engine->GetRootModule();
                                CInst* component = CreateComponent(root, typeId, engine, 10, 10);
                                if (!component || !component->IsModule())
                                {
                                    delete component;
                                    *error = path + " holds no module";
                                    return;
                                }
                                module = static_cast<CInstCustom*>(component);
                                root->m_pContents->AddComponent(module);
                                module->LoadBin(ar, version);
                            });
    }
    catch (const CArchiveException& e)
    {
        *error = DescribeLoadFailure(path, e);
        if (module)
        {
            engine->GetRootModule()->m_pContents->RemoveComponent(module);
            delete module;
        }
        return nullptr;
    }
    if (!module)
        return nullptr;
    engine->ResolveWirelessPaths();
    engine->RelinkQueuedComponents();
    return module;
}

CInstCustom* ReadExportedModule(CArchive& ar, CSynth* engine)
{
    engine->GetBitmapStore().LoadBitmaps(ar, kPluginHeaderFileVersion);
    CEngineState* state = engine->GetEngineState();
    engine->SetLoadingContents(true);
    state->m_loading = true;
    int16_t typeId = 0;
    ar >> typeId;
    CInstCustom* root = engine->GetRootModule();
    auto* module = new CInstCustom(0, engine, root, 10, 10);
    root->m_pContents->AddComponent(module);
    module->LoadBin(ar, kPluginHeaderFileVersion);
    state->m_loading = false;
    engine->SetLoadingContents(false);
    return module;
}

bool CanLoadExportedModule(CFile* stream, bool application, const CString& where, CString* error)
{
    CSynth engine;
    // A check, not a run: the module's scripts and libraries are read and none runs.
    engine.SetCodeInert(true);
    engine.SetNoStreamRebuild(true);
    ModuleLoadScope loading(&engine);
    try
    {
        LoadFailureDescribedScope described;
        ReadSchematicStream(stream,
                            [&](CArchive& ar)
                            {
                                if (application)
                                    (void)ReadApplicationHeaderFields(ar);
                                else
                                    (void)ReadPluginHeaderFields(ar);
                                ReadExportedModule(ar, &engine);
                            });
    }
    catch (const CArchiveException& e)
    {
        *error = DescribeLoadFailure(where, e);
        return false;
    }
    return true;
}

bool SaveModuleFile(CInstCustom* module, const CString& path, bool compress, CString* error)
{
    CMemFile stream;
    WriteStream(&stream, compress,
                [&](CArchive& ar)
                {
                    ar << kSchematicFileVersion;
                    module->SaveBin(ar);
                });
    const std::vector<uint8_t>& bytes = stream.Data();
    errno = 0;
    if (ReplaceFileContents(kestrune::Win1252ToUtf8(path.Str()), bytes.data(), bytes.size()))
        return true;
    if (error)
    {
        const int why = errno;
        *error = "Cannot save " + path + ": " +
                 CString(why ? std::strerror(why) : "the file could not be written");
        if (std::filesystem::is_directory(kestrune::Win1252ToUtf8(path.Str())))
            *error = "Cannot save " + path + ": it is a folder";
    }
    return false;
}

namespace
{
// The binary: the stream `write` makes (zipped when asked and smaller) as "mod.kts", the
// libraries of external-DLL components when asked, and `extraFile` when given, appended to a
// copy of the template.
int BuildExport(CInstCustom* module, const CString& outputPath, const CString& templatePath,
                bool compress, const std::function<void(CArchive&)>& write, bool embedDlls,
                std::vector<CString>* notEmbedded, const CString& extraFile)
{
    CMemFile stream;
    WriteStream(&stream, compress, write);
    if (module->GetSynth() && module->GetSynth()->IsProgressCancelled())
        return kBuildCancelled;
    EmbeddedFileArchiveWriter writer(templatePath, GetAppDataFolder());
    stream.Seek(0, CFile::begin);
    writer.AddMemoryFile(&stream, CString(kSchematicEntryName));
    if (embedDlls)
    {
        std::vector<CInst*> components;
        module->CollectComponentsOfType(&components, CInstExternalDll::kTypeId);
        for (CInst* component : components)
        {
            auto* dll = static_cast<CInstExternalDll*>(component);
            if (dll->IsEmbedded())
                continue;
            if (dll->CanLoadFromMemory() && FileExists(dll->GetDllPath()))
                writer.AddFile(dll->GetDllPath());
            else if (notEmbedded)
                notEmbedded->push_back(GetFileNameOfPath(dll->GetDllPath()));
        }
    }
    // Named by its file name alone: the path would tell every user where it was exported.
    if (!extraFile.IsEmpty() && !writer.AddFile(extraFile, GetFileNameOfPath(extraFile)))
        return 4;
    return writer.CreateArchiveFile(outputPath);
}
} // namespace

int BuildVstPlugin(CInstCustom* module, const CString& outputPath, const CString& templatePath,
                   const VstExportSettings& record, bool compress,
                   std::vector<CString>* notEmbedded)
{
    return BuildExport(
        module, outputPath, templatePath, compress,
        [&](CArchive& ar) { module->WritePluginHeader(ar, record, true); }, record.m_embedDlls,
        notEmbedded, CString());
}

bool IsUsableIconFile(const CString& path)
{
    try
    {
        return ParseIconFile(kestrune::ReadWholeFile(path.Str())).has_value();
    }
    catch (const kestrune::FileAccessError&)
    {
        return false;
    }
}

CString DescribeBadIcon(const CString& path)
{
    return path + " cannot be read or is no icon file: the application is built without an icon.";
}

int BuildApplication(CInstCustom* module, const CString& outputPath, const CString& templatePath,
                     const AppExportSettings& record, bool compress,
                     std::vector<CString>* notEmbedded)
{
    // The icon is checked before anything is written (the callers leave out an icon that is
    // not usable, with a warning, before they get here).
    if (!record.m_iconPath.IsEmpty() && !IsUsableIconFile(record.m_iconPath))
        return kBadIconFile;
    return BuildExport(
        module, outputPath, templatePath, compress,
        [&](CArchive& ar) { WriteApplicationHeader(module, ar, record, true); }, record.m_embedDlls,
        notEmbedded, record.m_iconPath);
}
