// The poly-to-mono family's dispatcher texts and the hop and selection inputs (see the
// header). The routine saves the registers it uses, walks the process table from the last
// entry to the first, calls the voice code with the process's data memory as its data
// argument (the counter untouched), and combines the process's "inPoly" lanes under its
// channel mask into the accumulator, which it keeps in "outMono" across each call (the voice
// code keeps no xmm register). The table entry is read again after the call, since the voice
// code may use rdx.
#include "components/stream/poly/CInstStreamPolyToMono.h"

#include "code/asm/CompiledCode.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"

#include <cmath>

namespace
{
// Builds the assembler text of the routines that run every voice process and reduce their lanes to
// one stream. A component's type id picks a form from the table; the form gives the cache key, the
// reduction and whether the four lanes stay apart, and PolyDispatcherText joins the text from
// shared fragments. Code address, process count and process table are read through pointers on
// each run, so they can change without a new compile. The hop and selective classes each add one
// control: a mask in memory, and a second stream input.
enum class Reduction
{
    Sum,
    Hop,
    Max,
    Min,
    Selective
};

struct DispatcherForm
{
    int typeId;
    const char* key;
    Reduction reduction;
    bool packed;
};

constexpr DispatcherForm kForms[] = {
#define POLY_DISPATCHER(id, key, reduction, packed) {id, key, Reduction::reduction, packed},
#include "components/stream/poly/PolyDispatcherForms.def"
#undef POLY_DISPATCHER
};

// Falls back to the first entry for an id that is not in the table, so callers always get a usable
// form.
const DispatcherForm& FormOf(int typeId)
{
    for (const DispatcherForm& form : kForms)
        if (form.typeId == typeId)
            return form;
    return kForms[0];
}

constexpr const char kExternals[] = "__const p_codeMem;__const p_nProcesses;__const p_dataMems;";
constexpr const char kPush[] = "push rbx;push rdi;push rsi;push rax;push rdx;";
// Must pop in the exact reverse of kPush; a register added to one has to be added to the other.
constexpr const char kPop[] = "pop rdx;pop rax;pop rsi;pop rdi;pop rbx;";
// Leaves the voice code's address in rsi and the process count in ebx. The 32-bit load clears the
// upper half of rbx, which lets rbx index the table of 8-byte pointers.
constexpr const char kLoadTable[] = "mov rax,p_codeMem;mov rsi,[rax];"
                                    "mov rax,p_nProcesses;mov ebx,[rax];";
// Lanes without a voice give 0.
constexpr const char kMaskedInput[] = "movaps xmm0,[rbp+4176];andps xmm0,inPoly;xchg rdx,rbp;";
// Lanes without a voice give "reset": the mask compared with itself as ordered is the
// inverted mask (a mask with all bits set is a NaN pattern).
constexpr const char kNeutralInput[] =
    "movaps xmm0,[rbp+4176];movaps xmm1,xmm0;andps xmm1,inPoly;cmpps xmm0,xmm0,7;"
    "xchg rdx,rbp;andps xmm0,reset;orps xmm0,xmm1;";

// Folds four lanes into one value and leaves it in all of them. With addps and 1, 2, 3, 4: the
// halves combine to 4, 6, 4, 6; shuffle 57 rotates that to 6, 4, 6, 4; the second step gives 10 in
// each lane.
CString Tail(const char* op)
{
    CString t = "movaps xmm1,xmm0;movhlps xmm1,xmm1;movlhps xmm0,xmm0;";
    t += op;
    t += " xmm0,xmm1;movaps xmm1,xmm0;shufps xmm1,xmm1,57;";
    t += op;
    t += " xmm0,xmm1;";
    return t;
}

CString SelectiveText()
{
    CString t = kExternals;
    t += kPush;
    // The selection is taken from lane 0 once per run and rounded to an integer, to nearest in the
    // default mode, so 1.6 selects process 1 + 1 = 2. An index without a process matches nothing
    // and the output is 0.
    t += "cvtss2si edi,inSelect;xorps xmm0,xmm0;";
    t += kLoadTable;
    // Every process is still called, so the voices that are not selected keep advancing; only the
    // sum is skipped for them. ebx, edi and rsi have to survive the call.
    t += "cmp ebx,0;jz done;next:movaps outMono,xmm0;dec ebx;"
         "mov rax,p_dataMems;mov rdx,[rax+rbx*8];call rsi;movaps xmm0,outMono;"
         "cmp ebx,edi;jnz skip;mov rax,p_dataMems;mov rdx,[rax+rbx*8];xchg rdx,rbp;";
    t += kMaskedInput;
    t += "addps xmm0,outMono;skip:cmp ebx,0;jnz next;done:movaps outMono,xmm0;";
    t += kPop;
    return t;
}
} // namespace

CString PolyDispatcherText(int typeId)
{
    const DispatcherForm& form = FormOf(typeId);
    if (form.reduction == Reduction::Selective)
        return SelectiveText();
    // Max and min cannot start from 0: it would win over voices that are all negative, or all
    // positive for min. They start from minus or plus infinity, which is also the result when no
    // voice is active.
    const bool neutral = form.reduction == Reduction::Max || form.reduction == Reduction::Min;
    const bool hop = form.reduction == Reduction::Hop;
    CString t = kExternals;
    if (hop)
        t += "__const p_hopSamples;";
    if (form.reduction == Reduction::Max)
        t += "float reset=0xff800000;";
    if (form.reduction == Reduction::Min)
        t += "float reset=0x7f800000;";
    t += kPush;
    // Runs the voices only when the counter has no bits in common with the mask: with mask 7, at
    // counts 0, 8, 16. The registers are already pushed here, as the "hop" label leads to the
    // shared pops.
    if (hop)
        t += "mov rax,p_hopSamples;mov eax,[rax];and eax,ecx;jnz hop;";
    t += neutral ? "movaps xmm0,reset;" : "xorps xmm0,xmm0;";
    t += kLoadTable;
    // rbp is the base for variables, so it is swapped to the process's data to reach "inPoly". The
    // input fragment swaps it back before "outMono" or "reset" is touched.
    t += "mov rdi,p_dataMems;cmp ebx,0;jz done;"
         "next:movaps outMono,xmm0;dec ebx;mov rdx,[rdi+rbx*8];call rsi;"
         "mov rdx,[rdi+rbx*8];xchg rdx,rbp;";
    if (neutral)
    {
        t += kNeutralInput;
        t += form.reduction == Reduction::Max ? "maxps xmm0,outMono;" : "minps xmm0,outMono;";
    }
    else
    {
        t += kMaskedInput;
        t += "addps xmm0,outMono;";
    }
    t += "cmp ebx,0;jnz next;done:";
    // Packed forms skip the fold, so lane 0 of the result combines only the lanes 0 of the
    // processes, and so on.
    if (!form.packed)
        t += Tail(form.reduction == Reduction::Max   ? "maxps"
                  : form.reduction == Reduction::Min ? "minps"
                                                     : "addps");
    // The "hop" label stands after the store, so skipped samples leave "outMono" at its last
    // result.
    t += hop ? "movaps outMono,xmm0;hop:" : "movaps outMono,xmm0;";
    t += kPop;
    return t;
}

// Key and text come from the same type id; two forms under one key would share whichever code was
// cached first.
#define KESTRUNE_POLY_TO_MONO_CONSTRUCTOR(Class)                                                   \
    Class::Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)                \
        : CInstStreamPolyToMonoBase(typeId, engine, parent, x, y)                                  \
    {                                                                                              \
        TakeDispatcherCode(FormOf(typeId).key, PolyDispatcherText(typeId));                        \
    }

KESTRUNE_POLY_TO_MONO_CONSTRUCTOR(CInstStreamPolyToMono)
KESTRUNE_POLY_TO_MONO_CONSTRUCTOR(CInstStreamPolyToMonoMax)
KESTRUNE_POLY_TO_MONO_CONSTRUCTOR(CInstStreamPolyToMonoMin)
KESTRUNE_POLY_TO_MONO_CONSTRUCTOR(CInstStreamPolyToMonoHop)
KESTRUNE_POLY_TO_MONO_CONSTRUCTOR(CInstStreamPolyToMonoSelective)
#undef KESTRUNE_POLY_TO_MONO_CONSTRUCTOR

bool CInstStreamPolyToMono::SumsEveryVoice() const
{
    // True for packed and folded sums alike; AddsTheLanes tells the two apart.
    return FormOf(GetTypeId()).reduction == Reduction::Sum;
}

bool CInstStreamPolyToMono::AddsTheLanes() const
{
    return !FormOf(GetTypeId()).packed;
}

CString CInstStreamPolyToMono::GetName()
{
    return CString("Poly To Mono");
}
CString CInstStreamPolyToMono::GetHelp()
{
    return CString("Sums all voices into one mono stream");
}
CString CInstStreamPolyToMonoMax::GetName()
{
    return CString("Poly To Mono Max");
}
CString CInstStreamPolyToMonoMax::GetHelp()
{
    return CString("The largest value over all active voices");
}
CString CInstStreamPolyToMonoMin::GetName()
{
    return CString("Poly To Mono Min");
}
CString CInstStreamPolyToMonoMin::GetHelp()
{
    return CString("The smallest value over all active voices");
}
CString CInstStreamPolyToMonoHop::GetName()
{
    return CString("Poly To Mono Hop");
}
CString CInstStreamPolyToMonoHop::GetHelp()
{
    return CString("Sums all voices, running them every hop samples");
}
CString CInstStreamPolyToMonoSelective::GetName()
{
    return CString("Poly To Mono Selective");
}
CString CInstStreamPolyToMonoSelective::GetHelp()
{
    return CString("The four voices of one selected voice process");
}

// ---- hop ----

int CInstStreamPolyToMonoHop::HopOf(int value)
{
    // Rounds up to a power of two, which the mask test needs: 3 and 4 give 4, 5 gives 8. Values
    // below 1 run the voices at each sample, while 1 already gives 2.
    if (value < 1)
        return 1;
    if (value == 1)
        return 2;
    const int exponent = static_cast<int>(std::log(static_cast<double>(value - 1)) / std::log(2.0));
    // The exponent is limited before the shift, since a very large value would otherwise shift
    // into the sign bit. 5000 has exponent 12, is held at 12 and gives 4096.
    return std::min(1 << std::min(exponent + 1, 12), 4096);
}

void CInstStreamPolyToMonoHop::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 1 || !GetSynth() || m_inputs.size() < 2)
        return;
    const int hop = HopOf(m_inputs[1]->R2L_GetInt(stamp));
    EngineLock lock;
    // A hop of 8 is stored as 7, so the low three counter bits decide.
    m_hopMask = hop - 1;
}

void CInstStreamPolyToMonoHop::ResolveExtraExternals(CompiledCode& code)
{
    // Passes the address and not the value, so a trigger changes the hop in running code.
    code.ResolveExternal("p_hopSamples", reinterpret_cast<uint64_t>(&m_hopMask));
}

// ---- selection ----

void CInstStreamPolyToMonoSelective::UpdateSelection()
{
    if (m_inputs.size() < 2 || !GetDispatcherCode())
        return;
    const int offset = m_inputs[1]->GetStreamOffset();
    // Without a slot at the input, the previous offset stays in place.
    if (offset != -1)
        GetDispatcherCode()->SetVariableOffset("inSelect", offset);
}

void CInstStreamPolyToMonoSelective::R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex)
{
    // The base class is given the other work only after the selection input has its slot.
    if (m_inputs.size() > 1)
        m_inputs[1]->R2L_AllocateOffsets(stamp, next);
    CInstStreamPolyToMonoBase::R2L_AllocateOffsets(stamp, next, outIndex);
}

void CInstStreamPolyToMonoSelective::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code,
                                                 int section, uint8_t* data, int* pos, int outIndex)
{
    // The selection's code goes in ahead of the dispatcher, which therefore reads the value of the
    // current sample.
    if (m_inputs.size() > 1)
        m_inputs[1]->R2L_Compile(stamp, code, section, data, pos);
    CInstStreamPolyToMonoBase::R2L_Compile(stamp, code, section, data, pos, outIndex);
}

void CInstStreamPolyToMonoSelective::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process,
                                                            int channel, int outIndex)
{
    if (m_inputs.size() > 1)
        m_inputs[1]->R2L_InitDataForProcess(stamp, process, channel);
    CInstStreamPolyToMonoBase::R2L_InitDataForProcess(stamp, process, channel, outIndex);
}

void CInstStreamPolyToMonoSelective::ReLinkStreamInputs()
{
    CInstStreamPolyToMonoBase::ReLinkStreamInputs();
    // Input 1 is refreshed here in addition to what the base class relinks, under a new stamp so
    // that it is not taken for a walk already done.
    if (GetSynth())
        L2R_UpdateStreamType(NewStamp(), 1);
}
