/*
 * Loads a VST plugin from a shared library, answers the plugin's calls back to the host, and
 * renders audio and MIDI through it. Calls towards the plugin go through its dispatcher, while
 * calls from it arrive in one static callback, which answers general questions itself and finds
 * the plugin object for the rest in a shared, locked table. Processing has to sit between Start
 * and Stop; a running frame position, moved on after each block, gives the plugin its musical time
 * and stamps the MIDI it sends. RenderOffline drives that whole cycle, cutting input, events and
 * output into blocks.
 */
#include "platform/vst/VstHost.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace kestrune
{
namespace
{
// The transport has a fixed tempo: at 120 a quarter note lasts half a second, so position alone
// decides the musical time in FillTime.
constexpr double kTempo = 120;
constexpr const char* kHostProduct = "Kestrune render";
constexpr const char* kHostVendor = "Ostrevane";

// Which plugin a record belongs to. A plugin may call back from any thread, so the table is
// shared and locked; during the entry call the record does not exist yet, so the plugin being
// loaded on this thread answers.
// A plugin calls back many times per block from one thread, so each thread keeps the last
// record it found, valid while the table has not changed since (the table's generation).
std::mutex g_registryMutex;
// Holds plain pointers and owns neither side. An entry is added once the plugin's record has
// passed its checks and goes away in the plugin's destructor.
std::vector<std::pair<AEffect*, VstPlugin*>> g_registry;
std::atomic<uint64_t> g_registryGeneration{1};
// Set only around the entry call in the constructor. Being per thread, it cannot answer for a
// callback that arrives on another thread during the load.
thread_local VstPlugin* t_loading = nullptr;
struct FoundPlugin
{
    AEffect* effect = nullptr;
    VstPlugin* plugin = nullptr;
    uint64_t generation = 0;
};
thread_local FoundPlugin t_found;

// Tries this thread's last find first, without the lock, then the table, then the plugin being
// loaded here. Returns null when none fits. The fallback to t_loading is not remembered, because
// it holds only during the entry call.
VstPlugin* FindPlugin(AEffect* effect)
{
    if (effect)
    {
        // The address alone is not enough: a later plugin may get a record at an address that was
        // freed before. Each table change raises the generation, so an old find no longer matches.
        if (t_found.effect == effect &&
            t_found.generation == g_registryGeneration.load(std::memory_order_acquire))
            return t_found.plugin;
        std::lock_guard<std::mutex> lock(g_registryMutex);
        for (const auto& [record, plugin] : g_registry)
            if (record == effect)
            {
                // A relaxed read is enough here, since the generation changes only under the lock
                // that is held now.
                t_found = {effect, plugin, g_registryGeneration.load(std::memory_order_relaxed)};
                return plugin;
            }
    }
    return t_loading;
}

void Register(AEffect* effect, VstPlugin* plugin)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry.emplace_back(effect, plugin);
    g_registryGeneration.fetch_add(1, std::memory_order_release);
}

void Unregister(VstPlugin* plugin)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // Erases by plugin and not by record, so the record itself is not needed, and a plugin that
    // was never registered does no harm.
    std::erase_if(g_registry, [plugin](const auto& entry) { return entry.second == plugin; });
    g_registryGeneration.fetch_add(1, std::memory_order_release);
}

// The features this host has (1) and the ones it knows it lacks (-1).
int32_t HostCanDo(const char* text)
{
    static const char* const yes[] = {
        "sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
        "receiveVstEvents", "receiveVstMidiEvent", "reportConnectionChanges",
        "acceptIOChanges",  "sizeWindow",          "startStopProcess",
    };
    static const char* const no[] = {
        "offline",      "openFileSelector", "closeFileSelector",
        "editFile",     "shellCategory",    "sendVstMidiEventFlagIsRealtime",
        "supportShell",
    };
    if (!text)
        return 0;
    for (const char* name : yes)
        if (!std::strcmp(text, name))
            return 1;
    for (const char* name : no)
        if (!std::strcmp(text, name))
            return -1;
    // Zero means that the host does not know the question, which differs from the firm no of -1.
    return 0;
}

// The run-time's version as one number: 0.1.0 -> 100, 1.2.3 -> 1203.
int32_t HostVersionNumber()
{
    int major = 0, minor = 0, patch = 0;
    // Parts that cannot be read keep their zero, so a text of \"2.1\" gives 2100.
    std::sscanf(KESTRUNE_VERSION_TEXT, "%d.%d.%d", &major, &minor, &patch);
    return major * 1000 + minor * 100 + patch;
}

// Cuts the text to capacity - 1 characters and always ends it with a zero. A null target is
// skipped.
void PutText(void* ptr, size_t capacity, const char* text)
{
    if (ptr)
        std::snprintf(static_cast<char*>(ptr), capacity, "%s", text);
}

// Answers that need no plugin state (also for a record the host does not know).
bool AnswerStateless(int32_t opcode, void* ptr, intptr_t& answer)
{
    switch (opcode)
    {
    case audioMasterVersion:
        answer = kVstVersion;
        return true;
    case audioMasterCanDo:
        answer = HostCanDo(static_cast<const char*>(ptr));
        return true;
    case audioMasterGetProductString:
        PutText(ptr, kVstMaxProductStrLen, kHostProduct);
        answer = 1;
        return true;
    case audioMasterGetVendorString:
        PutText(ptr, kVstMaxVendorStrLen, kHostVendor);
        answer = 1;
        return true;
    case audioMasterGetVendorVersion:
        answer = HostVersionNumber();
        return true;
    case audioMasterGetLanguage:
        answer = kVstLangEnglish;
        return true;
    case audioMasterGetAutomationState:
        answer = kVstAutomationOff;
        return true;
    default:
        // False leaves the answer untouched and sends HostCallback on to look for the plugin
        // object.
        return false;
    }
}

// The length in bytes of the message that a status byte starts, or 0 if the byte is no status:
// 0x90 gives 3, 0xc5 gives 2, 0xf8 gives 1 and 0x40 gives 0. Answer drops messages of length 0.
int MidiMessageSize(uint8_t status)
{
    switch (status & 0xf0)
    {
    case 0xc0:
    case 0xd0:
        return 2;
    case 0xf0:
        return status == 0xf1 || status == 0xf3 ? 2 : status == 0xf2 ? 3 : 1;
    default:
        return status & 0x80 ? 3 : 0;
    }
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

VstPlugin::VstPlugin(const std::string& path, const VstHostOptions& options)
    : m_path(path), m_options(options), m_directory(FolderOf(path))
{
    // Written as a negated comparison so that a NaN rate is refused too. A block size above zero
    // is also what lets the loop in RenderOffline advance.
    if (!(options.sampleRate > 0) || options.blockSize <= 0)
        throw VstHostError("invalid sample rate or block size for '" + path + "'");
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        throw VstHostError("cannot open plugin '" + path + "': " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw VstHostError("cannot open plugin '" + path + "': not a regular file");

    // A plugin is named by its path: dlopen would look a bare file name up on the library
    // search path instead of the current folder.
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of processing. RTLD_LOCAL
    // keeps the plugin's symbols from being used to resolve those of libraries loaded later.
    m_library = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library)
    {
        const char* reason = dlerror();
        throw VstHostError("cannot load plugin '" + path +
                           "': " + (reason ? reason : "unknown reason"));
    }
    // The destructor does not run when a constructor throws, so each failure after dlopen has to
    // close the library itself. The lambda returns the error for the caller to throw.
    auto unload = [this](const std::string& message)
    {
        dlclose(m_library);
        m_library = nullptr;
        return VstHostError(message);
    };

    // Two entry names are in use: VSTPluginMain, and main in older plugins.
    void* entry = dlsym(m_library, "VSTPluginMain");
    if (!entry)
        entry = dlsym(m_library, "main");
    if (!entry)
        throw unload("'" + path + "' is not a VST plugin: it has no VSTPluginMain or main entry");

    // The plugin may already call back from inside its entry, before there is a record to
    // register. HostCallback then finds this object through t_loading.
    t_loading = this;
    AEffect* effect = reinterpret_cast<VstPluginMainProc>(entry)(&VstPlugin::HostCallback);
    t_loading = nullptr;
    if (!effect)
        throw unload("the VST entry of '" + path + "' answered no effect");
    if (effect->magic != kEffectMagic)
        throw unload("the VST entry of '" + path + "' answered a record with a bad magic number");
    if (!effect->dispatcher)
        throw unload("the effect of '" + path + "' has no dispatcher");
    // Stored only after the checks, so Dispatch can rely on a record with a dispatcher.
    m_effect = effect;
    m_effect->user = this;
    // Has to come before effOpen: t_loading is null again, so callbacks made while opening are
    // found through the table.
    Register(m_effect, this);

    m_opened = true;
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(m_options.sampleRate));
    Dispatch(effSetBlockSize, 0, m_options.blockSize);
}

// The order matters: stop processing, close the effect, forget the record, unload the code. The
// record stays in the table during effClose so that callbacks from there still reach this object,
// and the library goes last because the dispatcher lives in it.
VstPlugin::~VstPlugin()
{
    if (m_started)
        Stop();
    if (m_opened)
        m_effect->dispatcher(m_effect, effClose, 0, 0, nullptr, 0);
    Unregister(this);
    m_effect = nullptr;
    if (m_library)
        dlclose(m_library);
}

intptr_t VstPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
}

std::string VstPlugin::GetText(int32_t opcode, size_t capacity, int32_t index)
{
    // Plugins are known to write past the documented lengths: the buffer has room to spare.
    std::vector<char> buffer(std::max<size_t>(capacity, 256) + 1, 0);
    // The buffer starts out zeroed, so a plugin that writes nothing yields an empty string. The
    // last byte is set again afterwards, which ends the text even if the plugin filled the whole
    // buffer.
    Dispatch(opcode, index, 0, buffer.data());
    buffer.back() = 0;
    return buffer.data();
}

std::string VstPlugin::GetParameterName(int32_t index)
{
    return GetText(effGetParamName, kVstMaxParamStrLen, index);
}

std::string VstPlugin::GetParameterDisplay(int32_t index)
{
    return GetText(effGetParamDisplay, kVstMaxParamStrLen, index);
}

std::string VstPlugin::GetParameterLabel(int32_t index)
{
    return GetText(effGetParamLabel, kVstMaxParamStrLen, index);
}

std::string VstPlugin::GetEffectName()
{
    return GetText(effGetEffectName, kVstMaxEffectNameLen);
}

std::string VstPlugin::GetVendorString()
{
    return GetText(effGetVendorString, kVstMaxVendorStrLen);
}

std::string VstPlugin::GetProductString()
{
    return GetText(effGetProductString, kVstMaxProductStrLen);
}

int32_t VstPlugin::GetVendorVersion()
{
    return static_cast<int32_t>(Dispatch(effGetVendorVersion));
}

int32_t VstPlugin::GetVstVersion()
{
    return static_cast<int32_t>(Dispatch(effGetVstVersion));
}

int32_t VstPlugin::GetPlugCategory()
{
    return static_cast<int32_t>(Dispatch(effGetPlugCategory));
}

int32_t VstPlugin::CanDo(const char* text)
{
    // The dispatcher takes a writable pointer, so the plugin gets a copy and the caller's text
    // stays as it was. The text must not be null.
    std::string copy(text);
    const intptr_t answer = Dispatch(effCanDo, 0, 0, copy.data());
    // Plugins may answer with other numbers than 1 and -1; only the sign is kept.
    return answer > 0 ? 1 : answer < 0 ? -1 : 0;
}

bool VstPlugin::GetPinProperties(bool input, int32_t index, VstPinProperties& properties)
{
    // Cleared first, so a plugin that knows no such pin leaves zeros and not old values. Both
    // labels are ended by hand below, whatever the plugin wrote.
    properties = {};
    const bool known = Dispatch(input ? effGetInputProperties : effGetOutputProperties, index, 0,
                                &properties) != 0;
    properties.label[kVstMaxLabelLen - 1] = 0;
    properties.shortLabel[kVstMaxShortLabelLen - 1] = 0;
    return known;
}

void VstPlugin::Start()
{
    if (m_started)
        return;
    m_position = 0;
    // Events kept from an earlier run carry that run's positions, so they go before the position
    // restarts at 0.
    m_midiOut.clear();
    Dispatch(effSetProcessPrecision, 0, kVstProcessPrecision32);
    // resume() runs as on a host's user-interface thread: the transport starts after it.
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
    m_started = true;
    // Stays set until the first block is done, so FillTime reports the transport as changed during
    // that block and not later.
    m_firstBlock = true;
}

void VstPlugin::Stop()
{
    if (!m_started)
        return;
    // Cleared before the calls below, so a plugin that asks during them sees a stopped transport
    // and the user process level, the mirror of the order in Start.
    m_started = false;
    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
}

// Runs one block of up to the configured size: events first, then audio, then the position moves
// on. Event frames count from the start of this block.
void VstPlugin::ProcessBlock(const float* const* inputs, float* const* outputs, int32_t frames,
                             const std::vector<TimedMidiEvent>& events)
{
    if (!m_started)
        throw VstHostError("the plugin is not started");
    if (frames < 0 || frames > m_options.blockSize)
        throw VstHostError("a block of " + std::to_string(frames) +
                           " frames exceeds the block size " + std::to_string(m_options.blockSize));

    if (!events.empty())
    {
        // Sized in full before any address is taken, since the list points into this storage. Both
        // are members, so the events are still there when the plugin reads them during the process
        // call that follows.
        m_eventStorage.assign(events.size(), VstMidiEvent{});
        VstEvents* list = m_eventList.Prepare(events.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            VstMidiEvent& e = m_eventStorage[i];
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            // Keeps the event inside the block: with 64 frames, an event at frame 100 lands on 63
            // and one at -5 on 0. The inner max keeps the upper bound at 0 for an empty block.
            e.deltaFrames = static_cast<int32_t>(
                std::clamp<int64_t>(events[i].frame, 0, std::max(frames - 1, 0)));
            for (int b = 0; b < 3 && b < events[i].size; ++b)
                e.midiData[b] = static_cast<char>(events[i].data[b]);
            list->events[i] = reinterpret_cast<VstEvent*>(&e);
        }
        Dispatch(effProcessEvents, 0, 0, list);
    }

    float** in = const_cast<float**>(inputs);
    float** out = const_cast<float**>(outputs);
    if (CanReplacing() && m_effect->processReplacing)
        m_effect->processReplacing(m_effect, in, out, frames);
    else if (m_effect->process)
    {
        // The older process call adds to the outputs where processReplacing overwrites them, so
        // they have to start silent. The caller must supply a buffer for each of the numOutputs
        // channels.
        for (int32_t c = 0; c < m_effect->numOutputs; ++c)
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        m_effect->process(m_effect, in, out, frames);
    }
    else
        throw VstHostError("the plugin has no process function");
    // Moved on only after the plugin has run: during the call the position is still the block's
    // first frame, which FillTime and the outgoing MIDI count from.
    m_position += frames;
    m_firstBlock = false;
}

// Returns a pointer to this object's own record, which is filled anew once the position or the
// transport state has changed. Repeated questions still count in getTime.
VstTimeInfo* VstPlugin::FillTime()
{
    ++m_counts.getTime;
    // Asked again within a block (a plugin may ask once per call it gets): the same answer.
    if (m_timeFilled && m_timePosition == m_position && m_timeStarted == m_started &&
        m_timeFirstBlock == m_firstBlock)
        return &m_time;
    m_timeFilled = true;
    m_timePosition = m_position;
    m_timeStarted = m_started;
    m_timeFirstBlock = m_firstBlock;
    const double rate = m_options.sampleRate;
    const double seconds = static_cast<double>(m_position) / rate;
    const double ppq = seconds * kTempo / 60;
    m_time = {};
    m_time.samplePos = static_cast<double>(m_position);
    m_time.sampleRate = rate;
    m_time.nanoSeconds = seconds * 1e9;
    m_time.ppqPos = ppq;
    m_time.tempo = kTempo;
    // Rounds down to a bar of four quarters. At 44100 Hz, frame 132300 is 3 seconds, so ppq is 6
    // and the bar starts at 4.
    m_time.barStartPos = std::floor(ppq / 4) * 4;
    m_time.timeSigNumerator = 4;
    m_time.timeSigDenominator = 4;
    // MIDI clock: 24 ticks per quarter note.
    const double nextClock = std::ceil(ppq * 24) / 24;
    // At 48000 Hz a clock tick comes every 1000 frames. Frame 1500 is ppq 0.0625 or 1.5 ticks, so
    // the next tick is number 2 and the answer is 500. Exactly on a tick the answer is 0.
    m_time.samplesToNextClock =
        static_cast<int32_t>(std::lround((nextClock - ppq) * 60 / kTempo * rate));
    m_time.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
                   kVstTimeSigValid | kVstClockValid;
    if (m_started)
        m_time.flags |= kVstTransportPlaying;
    if (m_started && m_firstBlock)
        m_time.flags |= kVstTransportChanged;
    return &m_time;
}

// Answers what depends on this plugin's state. Notices such as automation and edits are only
// counted; an opcode that is not handled gets 0.
intptr_t VstPlugin::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    switch (opcode)
    {
    case audioMasterAutomate:
        ++m_counts.automate;
        return 1;
    case audioMasterBeginEdit:
        ++m_counts.beginEdit;
        return 1;
    case audioMasterEndEdit:
        ++m_counts.endEdit;
        return 1;
    case audioMasterIdle:
        return 1;
    case audioMasterWantMidi:
        return 1; // older plugins ask for events this way: they get them anyway
    case audioMasterCurrentId:
        // During the entry call the record is not known yet, and the answer is 0.
        return m_effect ? m_effect->uniqueID : 0;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(FillTime());
    case audioMasterProcessEvents:
    {
        const auto* list = static_cast<const VstEvents*>(ptr);
        if (!list)
            return 0;
        for (int32_t i = 0; i < list->numEvents; ++i)
        {
            const VstEvent* e = list->events[i];
            if (!e || e->type != kVstMidiType)
                continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            TimedMidiEvent out;
            // Turns the offset within the block into a frame of the whole run: offset 10 in the
            // block that starts at 512 becomes 522. Negative offsets count as 0.
            out.frame = m_position + std::max(0, midi->deltaFrames);
            for (int b = 0; b < 3; ++b)
                out.data[b] = static_cast<uint8_t>(midi->midiData[b]);
            out.size = static_cast<uint8_t>(MidiMessageSize(out.data[0]));
            if (out.size)
                m_midiOut.push_back(out);
        }
        return 1;
    }
    case audioMasterIOChanged:
        ++m_counts.ioChanged;
        return 1;
    case audioMasterSizeWindow:
        ++m_counts.sizeWindow;
        // For this opcode the width comes in the index and the height in the value.
        m_windowWidth = index;
        m_windowHeight = static_cast<int32_t>(value);
        return 1;
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(m_options.sampleRate);
    case audioMasterGetBlockSize:
        return m_options.blockSize;
    case audioMasterGetInputLatency:
    case audioMasterGetOutputLatency:
        return 0;
    case audioMasterGetCurrentProcessLevel:
        // Outside a run the plugin is told it is on the user thread; this covers the calls made by
        // Start and Stop as well.
        if (!m_started)
            return kVstProcessLevelUser;
        return m_options.offline ? kVstProcessLevelOffline : kVstProcessLevelRealtime;
    case audioMasterUpdateDisplay:
        ++m_counts.updateDisplay;
        return 1;
    case audioMasterGetDirectory:
        // Points into a member string, so the plugin may use it as long as this object lives.
        return reinterpret_cast<intptr_t>(m_directory.c_str());
    default:
        return 0;
    }
}

// The one function handed to the plugin's entry, called for every opcode. Stateless answers come
// first because they work for any record, even a null one; without a plugin object the rest get 0.
intptr_t VstPlugin::HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt)
{
    intptr_t answer = 0;
    if (AnswerStateless(opcode, ptr, answer))
        return answer;
    VstPlugin* plugin = FindPlugin(effect);
    return plugin ? plugin->Answer(opcode, index, value, ptr, opt) : 0;
}

// Renders request.frames frames and returns one channel of that length per output the plugin had
// at the call. The events in request.midi must be sorted by frame, because they are walked once
// from front to back.
std::vector<std::vector<float>> RenderOffline(VstPlugin& plugin, const VstRenderRequest& request)
{
    const int32_t block = plugin.GetOptions().blockSize;
    const int64_t total = std::max<int64_t>(request.frames, 0);
    const int32_t outputCount = plugin.GetNumOutputs();
    std::vector<std::vector<float>> result(static_cast<size_t>(std::max(outputCount, 0)),
                                           std::vector<float>(static_cast<size_t>(total), 0.0f));
    static const std::vector<std::vector<float>> kNoInput;
    static const std::vector<TimedMidiEvent> kNoMidi;
    const auto& input = request.input ? *request.input : kNoInput;
    const auto& midi = request.midi ? *request.midi : kNoMidi;

    std::vector<std::vector<float>> inBuffers, outBuffers;
    std::vector<float*> inPointers, outPointers;
    std::vector<TimedMidiEvent> blockEvents;
    size_t nextEvent = 0;

    plugin.Start();
    for (int64_t position = 0; position < total; position += block)
    {
        // The last block may be shorter: 1000 frames with a block size of 512 run as 512 and 488.
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, total - position));
        // The counts are read for every block: a plugin may change them (audioMasterIOChanged).
        const int32_t ins = std::max(plugin.GetNumInputs(), 0);
        const int32_t outs = std::max(plugin.GetNumOutputs(), 0);
        // At least one buffer is kept on each side, so the pointer arrays are not empty even for a
        // plugin without inputs, such as an instrument.
        inBuffers.resize(static_cast<size_t>(std::max(ins, 1)));
        outBuffers.resize(static_cast<size_t>(std::max(outs, 1)));
        inPointers.clear();
        outPointers.clear();
        for (int32_t c = 0; c < static_cast<int32_t>(inBuffers.size()); ++c)
        {
            auto& buffer = inBuffers[static_cast<size_t>(c)];
            // Refilled for each block and at full block size even for a short one. Channels the
            // request lacks, and frames past the end of a source, stay silent.
            buffer.assign(static_cast<size_t>(block), 0.0f);
            if (c < static_cast<int32_t>(input.size()))
            {
                const auto& source = input[static_cast<size_t>(c)];
                for (int32_t i = 0;
                     i < frames && position + i < static_cast<int64_t>(source.size()); ++i)
                    buffer[static_cast<size_t>(i)] = source[static_cast<size_t>(position + i)];
            }
            inPointers.push_back(buffer.data());
        }
        for (auto& buffer : outBuffers)
        {
            buffer.assign(static_cast<size_t>(block), 0.0f);
            // The pointer is taken after assign, which may move the buffer's memory.
            outPointers.push_back(buffer.data());
        }

        blockEvents.clear();
        // Takes the events that begin before this block ends and makes their frames relative to
        // it: with blocks of 512, an event at 600 goes to the second block as frame 88. Events at
        // or past the total length are not sent.
        while (nextEvent < midi.size() && midi[nextEvent].frame < position + frames)
        {
            TimedMidiEvent e = midi[nextEvent++];
            e.frame = std::max<int64_t>(e.frame - position, 0);
            blockEvents.push_back(e);
        }

        plugin.ProcessBlock(inPointers.data(), outPointers.data(), frames, blockEvents);
        // The plugin may have changed its output count since the result was sized: extra channels
        // are dropped, and missing ones keep their zeros.
        for (int32_t c = 0; c < std::min(outs, outputCount); ++c)
            std::copy_n(outBuffers[static_cast<size_t>(c)].begin(), frames,
                        result[static_cast<size_t>(c)].begin() + position);
        // Reports the frames done so far, so the last call has both numbers equal. With nothing to
        // render it is not called.
        if (request.progress)
            request.progress(position + frames, total);
    }
    plugin.Stop();
    return result;
}
} // namespace kestrune
