// The code cache and the glue texts (see CodeCache.h).
#include "code/asm/CodeCache.h"

#include "code/asm/CAsmCompiler.h"

#include <map>
#include <stdexcept>

namespace
{
// Assembles code texts on demand and keeps the results in one process-wide map, from which callers
// get the shared object or a clone of their own. A glue kind number is first turned into its text,
// and that text is then the cache key. The stream functions at the end compute a kind from the
// value kinds, clone the cached code and patch offsets into the clone, so the patching does not
// touch the shared object.
std::map<CString, std::unique_ptr<CompiledCode>>& Cache()
{
    static std::map<CString, std::unique_ptr<CompiledCode>> cache;
    return cache;
}

// The text is its own key. The look-up inserts an empty entry first, so if assembling throws, the
// entry stays null and the next request tries again.
CompiledCode* FindOrAssemble(const CString& text)
{
    auto& entry = Cache()[text];
    if (!entry)
        entry = AssembleCode(text, 2); // a text that fails is cached too: empty, error flag set
    return entry.get();
}

// Position decides the kind: entries 0-8 serve 10-18, 9-17 serve 20-28 and 18-20 serve 30-32, so
// an entry added or moved shifts those after it. The 20s keep the running sum in xmm0, for doubles
// in xmm1 too, and may convert only in the registers above.
const char* const kGlueTexts[] = {
    /*10*/ "movaps xmm0,io;",
    /*11*/
    "fld io[0];dfstp tmp[0];fld io[1];dfstp tmp[2];fld io[2];dfstp tmp[4];fld io[3];dfstp "
    "tmp[6];movapd xmm0,tmp[0];movapd xmm1,tmp[4];",
    /*12*/ "xorps xmm0,xmm0; cmpps xmm0,io,4;",
    /*13*/
    "dfld io[0];fstp tmp[0];dfld io[2];fstp tmp[1];dfld io[4];fstp tmp[2];dfld io[6];fstp "
    "tmp[3];movaps xmm0,tmp[0];",
    /*14*/ "movapd xmm0,io[0];movapd xmm1,io[4];",
    /*15*/
    "xorpd xmm0,xmm0; xorpd xmm1,xmm1;cmppd xmm0,io[0],4; cmppd xmm1,io[4],4;shufps xmm0,xmm1,136;",
    /*16*/
    "fld1;fst tmp[0];fst tmp[1];fst tmp[2];fstp tmp[3];xorps xmm0,xmm0;cmpps xmm0,io,4;andps "
    "xmm0,tmp;",
    /*17*/
    "fld1;dfst tmp[0];dfstp tmp[2];xorps xmm0,xmm0;xorps xmm1,xmm1;cmppd xmm0,io[0],4; cmppd "
    "xmm1,io[4],4;andpd xmm0,tmp;andpd xmm1,tmp;",
    /*18*/ "movaps xmm0,io;",
    /*20*/ "addps xmm0,io;",
    /*21*/
    "fld io[0];dfstp tmp[0];fld io[1];dfstp tmp[2];fld io[2];dfstp tmp[4];fld io[3];dfstp "
    "tmp[6];addpd xmm0,tmp[0];addpd xmm1,tmp[4];",
    /*22*/ "xorps xmm1,xmm1; cmpps xmm1,io,4;orps xmm0,xmm1;",
    /*23*/
    "dfld io[0];fstp tmp[0];dfld io[2];fstp tmp[1];dfld io[4];fstp tmp[2];dfld io[6];fstp "
    "tmp[3];addps xmm0,tmp[0];",
    /*24*/ "addpd xmm0,io[0];addpd xmm1,io[4];",
    /*25*/
    "xorpd xmm1,xmm1; xorpd xmm2,xmm2;cmppd xmm1,io[0],4; cmppd xmm2,io[4],4;shufps "
    "xmm1,xmm2,136;orps xmm0,xmm1;",
    /*26*/
    "fld1;fst tmp[0];fst tmp[1];fst tmp[2];fstp tmp[3];xorps xmm1,xmm1;cmpps xmm1,io,4;andps "
    "xmm1,tmp;addps xmm0,xmm1;",
    /*27*/
    "fld1;dfst tmp[0];dfstp tmp[2];xorps xmm2,xmm2;xorps xmm3,xmm3;cmppd xmm2,io[0],4;cmppd "
    "xmm3,io[4],4;andpd xmm2,tmp;andpd xmm3,tmp;addpd xmm0,xmm2;addpd xmm1,xmm3;",
    /*28*/ "orps xmm0,io;",
    /*30*/ "movaps io,xmm0;",
    /*31*/ "movapd io[0],xmm0;movapd io[4],xmm1;",
    /*32*/ "movaps io,xmm0;",
};

std::unique_ptr<CompiledCode> BoundGlue(int kind, bool kindsDiffer, int ioOffset, int scratchOffset)
{
    std::unique_ptr<CompiledCode> code = CloneGlueCode(kind);
    code->SetVariableOffset("io", ioOffset);
    if (kindsDiffer)
    {
        // Checked even for 12, 15, 22 and 25, whose texts use no tmp; SetVariableOffset then finds
        // no such variable and does nothing.
        if (scratchOffset < 0)
            throw std::runtime_error("Unexpected stream type difference");
        code->SetVariableOffset("tmp", scratchOffset);
    }
    return code;
}
} // namespace

CompiledCode* FindCachedCode(const CString& key)
{
    auto it = Cache().find(key);
    return it == Cache().end() ? nullptr : it->second.get();
}

std::unique_ptr<CompiledCode> CloneCachedCode(const CString& key)
{
    CompiledCode* code = FindCachedCode(key);
    return code ? code->Clone() : nullptr;
}

CompiledCode* CompileAndCacheCode(const CString& key, const CString& text)
{
    auto& entry = Cache()[key];
    // The new object is assembled before the old one is destroyed; pointers handed out earlier for
    // this key are invalid afterwards.
    entry = AssembleCode(text, 2);
    return entry.get();
}

int CopyCachedCodeSection(const CString& text, std::span<uint8_t> destination, int section)
{
    return FindOrAssemble(text)->CopySection(section, destination);
}

CString GetGlueCodeText(int kind)
{
    CString text;
    if (kind == 0)
    {
        // rdx, the second argument in the Windows x64 convention, becomes the base in rbp. That
        // convention makes xmm6 and xmm7 the caller's, so kind 1 must restore what is saved here.
        text.Format("push rbp;mov rbp,rdx;movaps [rbp+%d],xmm6;movaps [rbp+%d],xmm7;",
                    KT_XMM6_SAVE_OFFSET, KT_XMM7_SAVE_OFFSET);
    }
    else if (kind == 1)
    {
        text.Format("movaps xmm7,[rbp+%d];movaps xmm6,[rbp+%d];pop rbp;ret;", KT_XMM7_SAVE_OFFSET,
                    KT_XMM6_SAVE_OFFSET);
    }
    else if (kind >= 10 && kind <= 18)
    {
        text = kGlueTexts[kind - 10];
    }
    else if (kind >= 20 && kind <= 28)
    {
        // The nine load texts come first: kind 23 gives 23 - 20 + 9 = 12.
        text = kGlueTexts[kind - 20 + 9];
    }
    else if (kind >= 30 && kind <= 32)
    {
        text = kGlueTexts[kind - 30 + 18];
    }
    return text;
}

CompiledCode* GetGlueCode(int kind)
{
    const CString text = GetGlueCodeText(kind);
    return text.IsEmpty() ? nullptr : FindOrAssemble(text);
}

std::unique_ptr<CompiledCode> CloneGlueCode(int kind)
{
    CompiledCode* code = GetGlueCode(kind);
    return code ? code->Clone() : nullptr;
}

int CopyGlueCodeSection(int kind, std::span<uint8_t> destination, int section)
{
    CompiledCode* code = GetGlueCode(kind);
    return code ? code->CopySection(section, destination) : 0;
}

std::unique_ptr<CompiledCode> GetStreamLoadCode(StreamValueKind s, StreamValueKind t, int ioOffset,
                                                int scratchOffset)
{
    // Double to float gives 10 + 3 x 1 + 0 = 13.
    return BoundGlue(10 + 3 * s + t, s != t, ioOffset, scratchOffset);
}

std::unique_ptr<CompiledCode> GetStreamAccumulateCode(StreamValueKind s, StreamValueKind t,
                                                      int ioOffset, int scratchOffset)
{
    return BoundGlue(20 + 3 * s + t, s != t, ioOffset, scratchOffset);
}

std::unique_ptr<CompiledCode> GetStreamStoreCode(StreamValueKind t, int ioOffset)
{
    // A store converts nothing, so the -1 is not looked at.
    return BoundGlue(30 + t, false, ioOffset, -1);
}
