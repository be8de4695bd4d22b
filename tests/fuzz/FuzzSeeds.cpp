// Writes the seeds of the fuzz targets that read what the project itself writes, so that the
// seeds follow the writers: `fuzz_seeds <asm folder> <code folder> <registry folder>`.
//   asm:      the glue code texts and a few texts with every kind of declaration
//   code:     those texts assembled and written as compiled-code records (CompiledCode::SaveBin),
//             each prefixed with the format version it is read at (tests/fuzz/FuzzInput.h)
//   registry: a store file with a value of every form, written by RegistryStore itself
//   image:    a small colour JPEG from the project's JPEG encoder (the image fixtures have none)
//   embedded: (optional fifth folder) archives of embedded files from the archive writer, with
//             zipped, scrambled-zipped and plain schematic entries, and the zips alone
//   preset:   (optional sixth folder) the bank and program chunks of the preset-chunk target's
//             schematic (tests/fuzz/PresetChunkRig.h), each after its mode byte
// Run by scripts/fuzz.
#include "code/asm/CAsmCompiler.h"
#include "code/asm/CodeCache.h"
#include "engine/CInst.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/registry/RegistryStore.h"
#include "plugin/EmbeddedFileArchive.h"
#include "plugin/SchematicDocument.h"
#include "tests/fuzz/PresetChunkRig.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Declarations of every kind, stages, labels, external tables and named offsets.
const char* const kTexts[] = {
    "streamin in1; streamout out1; float x = 0.5; add eax, x; ret;",
    "streamin a, b; floatarrayin t[256]; polyintin p; streamdoubleout o; intarrayin ia[4];"
    " movaps xmm0, a; addps xmm0, b; movaps o, xmm0;",
    "streamin a; polyboolout b; floatarrayin t[8]; memrefin m; memarrayrefin ma; mov eax, t[2];",
    "float v; int i = 3; double d = 1e-7; fld v; mov eax, [sine+eax*4]; mov rax, sine;"
    " mov eax, KT_CHANNEL_MASK_OFFSET;",
    "stage 0; ret; stage 1; l: cdq; jmp l; stage 2; mov eax, [ebp+4]; jne l2; l2: ret;"
    " stage 3; ret;",
    "# COMPATIBILITY_3_0_8\nfloat sine; float PI; mov eax, sine;",
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void WriteRecord(const std::string& path, const CompiledCode& code)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    code.SaveBin(ar);
    std::vector<uint8_t> bytes{static_cast<uint8_t>(kSchematicFileVersion & 0xFF),
                               static_cast<uint8_t>(kSchematicFileVersion >> 8)};
    bytes.insert(bytes.end(), file.Data().begin(), file.Data().end());
    WriteFile(path, bytes);
}

void WriteStore(const std::string& path)
{
    std::remove(path.c_str());
    kestrune::RegistryStore store = kestrune::RegistryStore::AtFile(path);
    const std::string key = "Software\\Ostrevane\\Kestrune";
    store.CreateKey(key, false);
    store.CreateKey(key + "\\Recent Files", false);
    store.SetValue(key, "Show Toolbox", {REG_BINARY, std::string("\x01\0\0\0", 4)}, false);
    store.SetValue(key, "Exe Folder", {REG_SZ, std::string("/home/user/Documents\0", 21)}, false);
    store.SetValue(key, "Path", {REG_EXPAND_SZ, std::string("%HOME%\\caf\xe9\0", 12)}, false);
    store.SetValue(key, "Size", {REG_DWORD, std::string("\x10\x20\0\0", 4)}, false);
    store.SetValue(key, "", {REG_SZ, std::string("default\0", 8)}, false);
    store.SetValue(key + "\\Recent Files", "File1=#[", {REG_SZ, std::string("a\tb", 3)}, false);
}
void WriteJpeg(const std::string& path)
{
    Gdiplus::Bitmap bitmap(24, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            bitmap.SetPixel(x, y, Gdiplus::Color(255, x * 10, y * 15, (x ^ y) * 8));
    Gdiplus::ImageCodecInfo codecs[5];
    unsigned n = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&n, &bytes);
    Gdiplus::GetImageEncoders(n, bytes, codecs);
    for (unsigned i = 0; i < n; ++i)
        if (std::wstring_view(codecs[i].MimeType) == L"image/jpeg")
        {
            std::vector<uint8_t> out;
            bitmap.Save(&out, &codecs[i].Clsid);
            WriteFile(path, out);
        }
}

// A schematic-like stream stored through the document container into memory.
std::vector<uint8_t> StoreDocument(bool scrambled)
{
    CMemFile target;
    {
        SchematicDocument doc(&target, false, scrambled);
        CArchive& ar = doc.GetArchive();
        ar << int16_t(2) << int16_t(3);
        for (int i = 0; i < 200; ++i)
            ar << CString("CInstFloatKnob") << int32_t(i) << 0.5f;
    }
    return target.Data();
}

void WriteEmbeddedSeeds(const std::string& dir)
{
    const std::vector<uint8_t> zip = StoreDocument(false), scrambledZip = StoreDocument(true);
    WriteFile(dir + "/document.zip", zip);
    WriteFile(dir + "/document-scrambled.zip", scrambledZip);
    CMemFile zipped(zip.data(), zip.size());
    CMemFile plain("\x02\x00\x03\x00plain schematic stream", 26);
    CMemFile dll("MZ\x90\x00", 4);
    CMemFile out;
    out.Write("\x7f"
              "ELF template bytes",
              19);
    EmbeddedFileArchiveWriter writer("", "");
    writer.AddMemoryFile(&dll, "lib/ext.dll");
    writer.AddMemoryFile(&plain, "other.kts");
    writer.AddMemoryFile(&zipped, "mod.kts");
    writer.AddMemoryFile(&plain, "notes.inf");
    if (writer.WriteEntries(out) == 0)
        WriteFile(dir + "/archive.bin", out.Data());
}
void WritePresetSeeds(const std::string& dir)
{
    PresetChunkRig rig;
    for (bool currentOnly : {false, true})
    {
        void* data = nullptr;
        const int32_t size = rig.manager->GetChunk(currentOnly, &data);
        std::vector<uint8_t> seed{static_cast<uint8_t>(currentOnly)};
        seed.insert(seed.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        WriteFile(dir + (currentOnly ? "/program.bin" : "/bank.bin"), seed);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || argc > 7)
    {
        std::fprintf(stderr, "usage: fuzz_seeds <asm folder> <code folder> <registry folder> "
                             "<image folder> [<embedded folder> [<preset folder>]]\n");
        return 2;
    }
    const std::string asmDir = argv[1], codeDir = argv[2], registryDir = argv[3];
    std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
    for (int kind = 0; kind <= 32; ++kind)
        if (CString glue = GetGlueCodeText(kind); !glue.IsEmpty())
            texts.push_back(glue.Str());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const std::string name = "seed-" + std::to_string(i);
        WriteFile(asmDir + "/" + name + ".txt",
                  std::vector<uint8_t>(texts[i].begin(), texts[i].end()));
        for (int kind : {2, 1})
        {
            auto code = AssembleCode(CString(texts[i]), kind);
            if (!code->HasError())
                WriteRecord(codeDir + "/" + name + "-" + std::to_string(kind) + ".bin", *code);
        }
    }
    WriteStore(registryDir + "/seed.registry");
    WriteJpeg(std::string(argv[4]) + "/seed.jpg");
    if (argc >= 6)
        WriteEmbeddedSeeds(argv[5]);
    if (argc == 7)
        WritePresetSeeds(argv[6]);
    return 0;
}
