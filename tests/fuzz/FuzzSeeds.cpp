// Writes the seeds of the fuzz targets that read what the project itself writes, so that the
// seeds follow the writers: `fuzz_seeds <asm folder> <code folder> <registry folder>`.
//   asm:      the glue code texts and a few texts with every kind of declaration
//   code:     those texts assembled and written as compiled-code records (CompiledCode::SaveBin),
//             each prefixed with the format version it is read at (tests/fuzz/FuzzInput.h)
//   registry: a store file with a value of every form, written by RegistryStore itself
//   image:    a small colour JPEG from the project's JPEG encoder (the image fixtures have none)
// Run by scripts/fuzz.
#include "code/asm/CAsmCompiler.h"
#include "code/asm/CodeCache.h"
#include "engine/CInst.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/registry/RegistryStore.h"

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
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: fuzz_seeds <asm folder> <code folder> <registry folder> "
                             "<image folder>\n");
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
    return 0;
}
