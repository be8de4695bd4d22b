// The binary interface between a VST 2.4 host and a plugin, as both sides see it in memory on
// Linux x86-64: the effect record (AEffect), the host callback, the opcodes both directions,
// and the structures passed through them. Every record here is shared with code we did not
// compile, so each layout is pinned by static_asserts on its size and field offsets.
//
// Names follow the ones every VST 2.x developer knows, so that plugin code reads as it does
// everywhere. Opcodes marked "old" are the ones 2.4 retired; hosts and plugins built against
// older versions still send them, so their numbers stay reserved here.
#pragma once

#include <cstddef>
#include <cstdint>

// Four characters packed big-endian into one integer ('VstP', 'NoEf', unique IDs).
constexpr int32_t VstFourCC(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kEffectMagic = VstFourCC('V', 's', 't', 'P');
constexpr int32_t kVstVersion = 2400;

struct AEffect;

using audioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index,
                                         intptr_t value, void* ptr, float opt);
using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index,
                                           intptr_t value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    int32_t sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32_t sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);

// The plugin's record. The host reads the counts, flags and IDs directly and calls through
// the function pointers; `object` belongs to the plugin (its C++ object), `user` to the host.
struct AEffect
{
    int32_t magic;                    // kEffectMagic
    AEffectDispatcherProc dispatcher; // every eff* opcode
    AEffectProcessProc process;       // old accumulating process (adds into the outputs)
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams; // every program has this many parameters
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;         // effFlags*
    intptr_t resvd1;       // zero
    intptr_t resvd2;       // zero
    int32_t initialDelay;  // latency in samples
    int32_t realQualities; // unused
    int32_t offQualities;  // unused
    float ioRatio;         // unused
    void* object;          // the plugin's own object
    void* user;            // free for the host
    int32_t uniqueID;      // four characters, see VstFourCC
    int32_t version;       // the plugin's own version
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56]; // zero
};

static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(AEffect) == 192);

// AEffect::flags
enum : int32_t
{
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1, // old
    effFlagsHasVu = 1 << 2,   // old
    effFlagsCanMono = 1 << 3, // old
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,   // old
    effFlagsExtHasBuffer = 1 << 11, // old
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host -> plugin, through AEffect::dispatcher. The comment says what index / value / ptr / opt
// carry and what the plugin answers.
enum : int32_t
{
    effOpen = 0,            // after the entry returned the record
    effClose = 1,           // the plugin frees itself; the record is gone afterwards
    effSetProgram = 2,      // value: program
    effGetProgram = 3,      // answers the program
    effSetProgramName = 4,  // ptr: name (kVstMaxProgNameLen)
    effGetProgramName = 5,  // ptr: buffer (kVstMaxProgNameLen)
    effGetParamLabel = 6,   // index, ptr: buffer (kVstMaxParamStrLen) e.g. "dB"
    effGetParamDisplay = 7, // index, ptr: buffer (kVstMaxParamStrLen) e.g. "-6.0"
    effGetParamName = 8,    // index, ptr: buffer (kVstMaxParamStrLen)
    effGetVu = 9,           // old
    effSetSampleRate = 10,  // opt: rate
    effSetBlockSize = 11,   // value: largest block
    effMainsChanged = 12,   // value: 0 suspend, 1 resume
    effEditGetRect = 13,    // ptr: ERect** to fill
    effEditOpen = 14,       // ptr: parent window
    effEditClose = 15,
    effEditDraw = 16,  // old
    effEditMouse = 17, // old
    effEditKey = 18,   // old
    effEditIdle = 19,
    effEditTop = 20,          // old
    effEditSleep = 21,        // old
    effIdentify = 22,         // old
    effGetChunk = 23,         // index: 0 bank, else program; ptr: void** to fill; answers size
    effSetChunk = 24,         // index: 0 bank, else program; value: size; ptr: data
    effProcessEvents = 25,    // ptr: VstEvents*
    effCanBeAutomated = 26,   // index
    effString2Parameter = 27, // index, ptr: text
    effGetNumProgramCategories = 28,   // old
    effGetProgramNameIndexed = 29,     // index: program, value: category, ptr: buffer
    effCopyProgram = 30,               // old
    effConnectInput = 31,              // old
    effConnectOutput = 32,             // old
    effGetInputProperties = 33,        // index, ptr: VstPinProperties*
    effGetOutputProperties = 34,       // index, ptr: VstPinProperties*
    effGetPlugCategory = 35,           // answers kPlugCateg*
    effGetCurrentPosition = 36,        // old
    effGetDestinationBuffer = 37,      // old
    effOfflineNotify = 38,             // ptr: files, value: count, index: start
    effOfflinePrepare = 39,            // ptr: tasks, value: count
    effOfflineRun = 40,                // ptr: tasks, value: count
    effProcessVarIo = 41,              // ptr: VstVariableIo*
    effSetSpeakerArrangement = 42,     // value: input VstSpeakerArrangement*, ptr: output one
    effSetBlockSizeAndSampleRate = 43, // old
    effSetBypass = 44,                 // value: 1 bypass
    effGetEffectName = 45,             // ptr: buffer (kVstMaxEffectNameLen)
    effGetErrorText = 46,              // old
    effGetVendorString = 47,           // ptr: buffer (kVstMaxVendorStrLen)
    effGetProductString = 48,          // ptr: buffer (kVstMaxProductStrLen)
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,                  // ptr: text; answers 1 yes, -1 no, 0 unknown
    effGetTailSize = 52,            // answers samples (0 default, 1 none)
    effIdle = 53,                   // old
    effGetIcon = 54,                // old
    effSetViewPosition = 55,        // old
    effGetParameterProperties = 56, // index, ptr: VstParameterProperties*
    effKeysRequired = 57,           // old
    effGetVstVersion = 58,          // answers 2400
    effEditKeyDown = 59,            // index: character, value: virtual key, opt: modifiers
    effEditKeyUp = 60,              // as effEditKeyDown
    effSetEditKnobMode = 61,        // value: mode
    effGetMidiProgramName = 62,     // index: channel, ptr: MidiProgramName*
    effGetCurrentMidiProgram = 63,  // index: channel, ptr: MidiProgramName*
    effGetMidiProgramCategory = 64, // index: channel, ptr: MidiProgramCategory*
    effHasMidiProgramsChanged = 65, // index: channel
    effGetMidiKeyName = 66,         // index: channel, ptr: MidiKeyName*
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69, // value: VstSpeakerArrangement** in, ptr: ** out
    effShellGetNextPlugin = 70,    // ptr: name buffer; answers the next unique ID
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73, // value: samples
    effSetPanLaw = 74,               // value: kVstPanLaw*, opt: gain
    effBeginLoadBank = 75,           // ptr: VstPatchChunkInfo*
    effBeginLoadProgram = 76,        // ptr: VstPatchChunkInfo*
    effSetProcessPrecision = 77,     // value: kVstProcessPrecision*
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Plugin -> host, through the audioMasterCallback.
enum : int32_t
{
    audioMasterAutomate = 0,  // index: parameter, opt: value
    audioMasterVersion = 1,   // answers 2400
    audioMasterCurrentId = 2, // a shell's plugin being created
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,  // old
    audioMasterWantMidi = 6,      // old (5 was never used)
    audioMasterGetTime = 7,       // value: kVst*Valid filter; answers VstTimeInfo* or 0
    audioMasterProcessEvents = 8, // ptr: VstEvents* the plugin sends out
    audioMasterSetTime = 9,       // old
    audioMasterTempoAt = 10,      // old
    audioMasterGetNumAutomatableParameters = 11, // old
    audioMasterGetParameterQuantization = 12,    // old
    audioMasterIOChanged = 13,                   // the counts or delay changed
    audioMasterNeedIdle = 14,                    // old
    audioMasterSizeWindow = 15,                  // index: width, value: height
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,         // old
    audioMasterGetNextPlug = 21,             // old
    audioMasterWillReplaceOrAccumulate = 22, // old
    audioMasterGetCurrentProcessLevel = 23,  // answers kVstProcessLevel*
    audioMasterGetAutomationState = 24,      // answers kVstAutomation*
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,         // old
    audioMasterGetOutputSpeakerArrangement = 31, // old
    audioMasterGetVendorString = 32,             // ptr: buffer (kVstMaxVendorStrLen)
    audioMasterGetProductString = 33,            // ptr: buffer (kVstMaxProductStrLen)
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,      // old
    audioMasterCanDo = 37,        // ptr: text; answers 1 yes, -1 no, 0 unknown
    audioMasterGetLanguage = 38,  // answers kVstLang*
    audioMasterOpenWindow = 39,   // old
    audioMasterCloseWindow = 40,  // old
    audioMasterGetDirectory = 41, // answers the plugin's folder (char*)
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,                  // index: parameter
    audioMasterEndEdit = 44,                    // index: parameter
    audioMasterOpenFileSelector = 45,           // ptr: VstFileSelect*
    audioMasterCloseFileSelector = 46,          // ptr: VstFileSelect*
    audioMasterEditFile = 47,                   // old
    audioMasterGetChunkFile = 48,               // old
    audioMasterGetInputSpeakerArrangement = 49, // old
};

// Lengths of the text buffers, including the terminating zero.
constexpr int32_t kVstMaxProgNameLen = 24;
constexpr int32_t kVstMaxParamStrLen = 8;
constexpr int32_t kVstMaxVendorStrLen = 64;
constexpr int32_t kVstMaxProductStrLen = 64;
constexpr int32_t kVstMaxEffectNameLen = 32;
constexpr int32_t kVstMaxNameLen = 64;
constexpr int32_t kVstMaxLabelLen = 64;
constexpr int32_t kVstMaxShortLabelLen = 8;
constexpr int32_t kVstMaxCategLabelLen = 24;
constexpr int32_t kVstMaxFileNameLen = 100;

// ---- events ----------------------------------------------------------------------------------

enum : int32_t
{
    kVstMidiType = 1,
    kVstSysExType = 6,
};
enum : int32_t
{
    kVstMidiEventIsRealtime = 1 << 0,
};

// The common head of every event; byteSize counts what follows the first two fields.
struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames; // sample offset within the block
    int32_t flags;
    char data[16];
};

struct VstMidiEvent
{
    int32_t type; // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags; // kVstMidiEventIsRealtime
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4]; // status, data 1, data 2, zero
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent
{
    int32_t type; // kVstSysExType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t resvd1;
    char* sysexDump;
    intptr_t resvd2;
};

// A block's events: numEvents pointers follow the header. The SDK declares the tail with two
// elements and every party indexes it up to numEvents; it is declared here as what it is, a
// flexible tail, so that no bounds check takes the third event for an overrun. Blocks are made
// with room for their pointers (platform/vst/VstEventsBuffer.h).
struct VstEvents
{
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[];
};

static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstEvents) == 16);

// ---- time ------------------------------------------------------------------------------------

enum : int32_t
{
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

enum : int32_t
{
    kVstSmpte24fps = 0,
    kVstSmpte25fps = 1,
    kVstSmpte2997fps = 2,
    kVstSmpte30fps = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps = 10,
    kVstSmpte249fps = 11,
    kVstSmpte599fps = 12,
    kVstSmpte60fps = 13,
};

struct VstTimeInfo
{
    double samplePos;           // always valid
    double sampleRate;          // always valid
    double nanoSeconds;         // kVstNanosValid
    double ppqPos;              // kVstPpqPosValid: position in quarter notes
    double tempo;               // kVstTempoValid: beats per minute
    double barStartPos;         // kVstBarsValid: the last bar's start in quarter notes
    double cycleStartPos;       // kVstCyclePosValid
    double cycleEndPos;         // kVstCyclePosValid
    int32_t timeSigNumerator;   // kVstTimeSigValid
    int32_t timeSigDenominator; // kVstTimeSigValid
    int32_t smpteOffset;        // kVstSmpteValid
    int32_t smpteFrameRate;     // kVstSmpte*
    int32_t samplesToNextClock; // kVstClockValid
    int32_t flags;              // kVstTransport*, kVst*Valid
};

static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

// ---- pins, parameters, speakers --------------------------------------------------------------

enum : int32_t
{
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1, // the first of a stereo pair
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    int32_t flags;           // kVstPin*
    int32_t arrangementType; // kSpeakerArr*
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstPinProperties) == 128);

enum : int32_t
{
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

struct VstParameterProperties
{
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    int32_t flags; // kVstParameter*
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    int16_t displayIndex;
    int16_t category; // 1-based, 0 none
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[kVstMaxCategLabelLen];
    char future[16];
};

static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(sizeof(VstParameterProperties) == 152);

// Speaker arrangements (VstSpeakerArrangement::type, VstPinProperties::arrangementType).
enum : int32_t
{
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
    kSpeakerArrStereoSurround = 2,
    kSpeakerArrStereoCenter = 3,
    kSpeakerArrStereoSide = 4,
    kSpeakerArrStereoCLfe = 5,
    kSpeakerArr30Cine = 6,
    kSpeakerArr30Music = 7,
    kSpeakerArr31Cine = 8,
    kSpeakerArr31Music = 9,
    kSpeakerArr40Cine = 10,
    kSpeakerArr40Music = 11,
    kSpeakerArr41Cine = 12,
    kSpeakerArr41Music = 13,
    kSpeakerArr50 = 14,
    kSpeakerArr51 = 15,
    kSpeakerArr60Cine = 16,
    kSpeakerArr60Music = 17,
    kSpeakerArr61Cine = 18,
    kSpeakerArr61Music = 19,
    kSpeakerArr70Cine = 20,
    kSpeakerArr70Music = 21,
    kSpeakerArr71Cine = 22,
    kSpeakerArr71Music = 23,
    kSpeakerArr80Cine = 24,
    kSpeakerArr80Music = 25,
    kSpeakerArr81Cine = 26,
    kSpeakerArr81Music = 27,
    kSpeakerArr102 = 28,
    kNumSpeakerArr = 29,
};

// Speaker types (VstSpeakerProperties::type).
enum : int32_t
{
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL = 1,
    kSpeakerR = 2,
    kSpeakerC = 3,
    kSpeakerLfe = 4,
    kSpeakerLs = 5,
    kSpeakerRs = 6,
    kSpeakerLc = 7,
    kSpeakerRc = 8,
    kSpeakerS = 9,
    kSpeakerCs = kSpeakerS,
    kSpeakerSl = 10,
    kSpeakerSr = 11,
    kSpeakerTm = 12,
    kSpeakerTfl = 13,
    kSpeakerTfc = 14,
    kSpeakerTfr = 15,
    kSpeakerTrl = 16,
    kSpeakerTrc = 17,
    kSpeakerTrr = 18,
    kSpeakerLfe2 = 19,
};

struct VstSpeakerProperties
{
    float azimuth;   // radians, -pi..pi
    float elevation; // radians, -pi/2..pi/2
    float radius;    // metres
    float reserved;
    char name[kVstMaxNameLen];
    int32_t type; // kSpeaker*
    char future[28];
};

// Declared with eight speakers; a host may allocate more after it.
struct VstSpeakerArrangement
{
    int32_t type; // kSpeakerArr*
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

static_assert(offsetof(VstSpeakerProperties, name) == 16);
static_assert(offsetof(VstSpeakerProperties, type) == 80);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(sizeof(VstSpeakerArrangement) == 904);

// ---- editor, categories, levels --------------------------------------------------------------

struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(ERect) == 8);

// A key for effEditKeyDown / effEditKeyUp, unpacked from index, value and opt.
struct VstKeyCode
{
    int32_t character;
    uint8_t virt;     // VKEY_*
    uint8_t modifier; // MODIFIER_*
};
static_assert(sizeof(VstKeyCode) == 8);

enum : int32_t
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
    kPlugCategMaxCount = 12,
};

enum : int32_t
{
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,     // the user interface thread
    kVstProcessLevelRealtime = 2, // the audio thread
    kVstProcessLevelPrefetch = 3, // a sequencer's look-ahead thread
    kVstProcessLevelOffline = 4,  // rendering, not tied to the clock
};

enum : int32_t
{
    kVstAutomationUnsupported = 0,
    kVstAutomationOff = 1,
    kVstAutomationRead = 2,
    kVstAutomationWrite = 3,
    kVstAutomationReadWrite = 4,
};

enum : int32_t
{
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

enum : int32_t
{
    kLinearPanLaw = 0,
    kEqualPowerPanLaw = 1,
};

enum : int32_t
{
    kVstLangEnglish = 1,
    kVstLangGerman = 2,
    kVstLangFrench = 3,
    kVstLangItalian = 4,
    kVstLangSpanish = 5,
    kVstLangJapanese = 6,
};

// ---- variable I/O, MIDI programs, patch chunks -----------------------------------------------

struct VstVariableIo
{
    float** inputs;
    float** outputs;
    int32_t numSamplesInput;
    int32_t numSamplesOutput;
    int32_t* numSamplesInputProcessed;
    int32_t* numSamplesOutputProcessed;
};
static_assert(sizeof(VstVariableIo) == 40);

enum : int32_t
{
    kMidiIsOmni = 1,
};

struct MidiProgramName
{
    int32_t thisProgramIndex;
    char name[kVstMaxNameLen];
    char midiProgram; // -1 none
    char midiBankMsb; // -1 none
    char midiBankLsb; // -1 none
    char reserved;
    int32_t parentCategoryIndex; // -1 none
    int32_t flags;               // kMidiIsOmni
};
static_assert(sizeof(MidiProgramName) == 80);

struct MidiProgramCategory
{
    int32_t thisCategoryIndex;
    char name[kVstMaxNameLen];
    int32_t parentCategoryIndex;
    int32_t flags;
};
static_assert(sizeof(MidiProgramCategory) == 76);

struct MidiKeyName
{
    int32_t thisProgramIndex;
    int32_t thisKeyNumber; // 0..127
    char keyName[kVstMaxNameLen];
    int32_t reserved;
    int32_t flags;
};
static_assert(sizeof(MidiKeyName) == 80);

// What a host tells the plugin before it loads a bank or program (effBeginLoadBank/Program).
struct VstPatchChunkInfo
{
    int32_t version;
    int32_t pluginUniqueID;
    int32_t pluginVersion;
    int32_t numElements; // programs in a bank, parameters in a program
    char future[48];
};
static_assert(sizeof(VstPatchChunkInfo) == 64);

// The plugin's entry: `VSTPluginMain` (older plugins: `main`), called with the host's callback.
using VstPluginMainProc = AEffect* (*)(audioMasterCallback host);
