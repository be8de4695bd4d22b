// The C++ side of a VST 2.4 plugin: an object that owns its AEffect record, answers the host's
// dispatcher opcodes by calling virtual functions, and reaches the host through helpers that
// wrap the host callback. A plugin derives AudioEffectX and overrides what it needs; the class
// and member names are the ones VST 2.x plugin code has always used.
//
// How the dispatcher calls the virtuals (AudioEffect handles the 1.0 opcodes, AudioEffectX the
// 2.x ones and hands the rest down):
//   effOpen / effClose           open() / close(); after effClose the record's thunk deletes
//                                the object and answers 1, so the record is gone.
//   effSetProgram                setProgram(value), only when value < numPrograms
//   effGetProgram                answers getProgram()
//   effSet/GetProgramName        ptr is the name
//   effGetParamLabel/Display/Name  index, ptr is the text
//   effSetSampleRate             setSampleRate(opt)
//   effSetBlockSize              setBlockSize(value)
//   effMainsChanged              value 0: suspend(), else resume()
//   effEditGetRect / Open        through the editor (answers 1 when it returns true, 0 without
//                                an editor); effEditClose / effEditIdle through the editor
//   effGetChunk / effSetChunk    index != 0 means one program (a preset), 0 the bank; set
//                                passes value as the size; both answer the virtual's result
//   effProcessEvents             answers processEvents(ptr)
//   effGetProgramNameIndexed     getProgramNameIndexed(value = category, index, ptr)
//   effSetSpeakerArrangement     setSpeakerArrangement(value = input arrangement, ptr = output)
//   effGetSpeakerArrangement     getSpeakerArrangement(value = VstSpeakerArrangement** input,
//                                ptr = output)
//   effSetBypass                 setBypass(value != 0)
//   effCanDo                     answers canDo(ptr) (1 yes, -1 no, 0 don't know)
//   effGetTailSize               answers getGetTailSize()
//   effGetVstVersion             answers getVstVersion()
//   effEditKeyDown / KeyUp       editor's onKeyDown/onKeyUp({index, value, opt})
//   effSetTotalSampleToProcess   answers setTotalSampleToProcess(value)
//   effSetPanLaw                 setPanLaw(value, opt)
//   every query that returns bool answers 1 or 0; an opcode nobody handles answers 0.
//
// Defaults (the ones VST 2.4 plugin code relies on, as documented for the 2.4 AudioEffect and
// AudioEffectX classes): unique ID 'NoEf', version 1, 1 input, 2 outputs, no flags (a plugin
// calls canProcessReplacing() itself), no delay, ioRatio 1, sample rate 44100, block size
// 1024, current program 0, no editor. setProgram stores the program, getProgram answers it;
// names, labels and displays are empty strings; getParameter answers 0; chunks are 0 bytes;
// setSampleRate / setBlockSize store the value; suspend, resume, process and
// processDoubleReplacing do nothing (processReplacing must be written); getVendorVersion 0;
// getVstVersion 2400; canParameterBeAutomated true; every other bool query false; canDo 0;
// getPlugCategory kPlugCategSynth when the synth flag is set, else kPlugCategUnknown;
// getSpeakerArrangement sets both pointers to null and answers false; getCurrentMidiProgram
// -1; setTotalSampleToProcess answers its argument; tail size 0; MIDI channels 0. The object
// deletes its editor.
//
// Host helpers: getMasterVersion answers the host's version, 1 for a host that answers 0 or
// when there is no callback; getTimeInfo answers the host's VstTimeInfo pointer or null;
// canHostDo answers 1, -1 or 0 as the host does (0 without a callback); the string helpers
// clear the buffer when the host does not answer.
#pragma once

#include "platform/vst/VstAbi.h"

class AudioEffect;

class AEffEditor
{
  public:
    AEffEditor(AudioEffect* effect = nullptr);
    virtual ~AEffEditor() = default;

    // Sets *rect to null and answers false: this editor has no size.
    virtual bool getRect(ERect** rect);
    // Keeps the parent window and marks the editor open; answers false (nothing drawn).
    virtual bool open(void* ptr);
    virtual void close();
    virtual bool isOpen() { return openFlag; }
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode& /*keyCode*/) { return false; }
    virtual bool onKeyUp(VstKeyCode& /*keyCode*/) { return false; }
    virtual bool setKnobMode(int32_t /*val*/) { return false; }

    AudioEffect* getEffect() { return effect; }

  protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
    bool openFlag = false;
};

class AudioEffect
{
  public:
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual void setProgram(int32_t program) { curProgram = program; }
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { *name = 0; }

    virtual void getParameterLabel(int32_t /*index*/, char* label) { *label = 0; }
    virtual void getParameterDisplay(int32_t /*index*/, char* text) { *text = 0; }
    virtual void getParameterName(int32_t /*index*/, char* text) { *text = 0; }
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0; }

    // Points *data at the chunk and answers its size in bytes.
    virtual int32_t getChunk(void** /*data*/, bool /*isPreset*/ = false) { return 0; }
    virtual int32_t setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/ = false)
    {
        return 0;
    }

    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void setBlockSize(int32_t newBlockSize) { blockSize = newBlockSize; }

    // The old accumulating process: adds into the outputs.
    virtual void process(float** /*inputs*/, float** /*outputs*/, int32_t /*sampleFrames*/) {}
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/,
                                        int32_t /*sampleFrames*/)
    {
    }

    virtual int32_t getVendorVersion() { return 0; }
    virtual int32_t getVstVersion() { return kVstVersion; }

    void setUniqueID(int32_t iD) { cEffect.uniqueID = iD; }
    void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    void setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }
    void hasEditor(bool state = true) { setFlag(effFlagsHasEditor, state); }
    // Takes the editor (deleted with this object) and sets the editor flag accordingly.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() { return editor; }
    AEffect* getAeffect() { return &cEffect; }
    float getSampleRate() { return sampleRate; }
    int32_t getBlockSize() { return blockSize; }

    // Host calls.
    int32_t getMasterVersion();
    int32_t getCurrentUniqueId();
    void masterIdle();
    // Sets the parameter, then tells the host (audioMasterAutomate).
    virtual void setParameterAutomated(int32_t index, float value);

    // Text helpers for getParameterDisplay (text holds kVstMaxParamStrLen characters).
    static void dB2string(float value, char* text, int32_t maxLen);
    static void Hz2string(float samples, float sampleRate, char* text, int32_t maxLen);
    static void ms2string(float samples, float sampleRate, char* text, int32_t maxLen);
    static void float2string(float value, char* text, int32_t maxLen);
    static void int2string(int32_t value, char* text, int32_t maxLen);

  protected:
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) const;
    void setFlag(int32_t flag, bool state);

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100;
    int32_t blockSize = 1024;
    int32_t numPrograms;
    int32_t numParams;
    int32_t curProgram = 0;
    AEffect cEffect;
};

class AudioEffectX : public AudioEffect
{
  public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) override;

    // Answers what the dispatcher should return (0 when the events are not taken).
    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/)
    {
        return false;
    }
    virtual bool getInputProperties(int32_t /*index*/, VstPinProperties* /*properties*/)
    {
        return false;
    }
    virtual bool getOutputProperties(int32_t /*index*/, VstPinProperties* /*properties*/)
    {
        return false;
    }
    virtual int32_t getPlugCategory();
    virtual bool processVariableIo(VstVariableIo* /*varIo*/) { return false; }
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*pluginInput*/,
                                       VstSpeakerArrangement* /*pluginOutput*/)
    {
        return false;
    }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                                       VstSpeakerArrangement** pluginOutput);
    virtual bool setBypass(bool /*onOff*/) { return false; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual intptr_t vendorSpecific(int32_t /*lArg*/, intptr_t /*lArg2*/, void* /*ptrArg*/,
                                    float /*floatArg*/)
    {
        return 0;
    }
    virtual int32_t canDo(char* /*text*/) { return 0; }
    // effGetTailSize answers getGetTailSize(), which answers getTailSize(): a plugin may
    // override either name.
    virtual int32_t getTailSize() { return 0; }
    virtual int32_t getGetTailSize() { return getTailSize(); }
    virtual bool getParameterProperties(int32_t /*index*/, VstParameterProperties* /*p*/)
    {
        return false;
    }
    virtual int32_t getMidiProgramName(int32_t /*channel*/, MidiProgramName* /*name*/) { return 0; }
    virtual int32_t getCurrentMidiProgram(int32_t /*channel*/, MidiProgramName* /*current*/)
    {
        return -1;
    }
    virtual int32_t getMidiProgramCategory(int32_t /*channel*/, MidiProgramCategory* /*c*/)
    {
        return 0;
    }
    virtual bool hasMidiProgramsChanged(int32_t /*channel*/) { return false; }
    virtual bool getMidiKeyName(int32_t /*channel*/, MidiKeyName* /*keyName*/) { return false; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual int32_t getNextShellPlugin(char* /*name*/) { return 0; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual int32_t setTotalSampleToProcess(int32_t value) { return value; }
    virtual bool setPanLaw(int32_t /*type*/, float /*val*/) { return false; }
    virtual int32_t beginLoadBank(VstPatchChunkInfo* /*ptr*/) { return 0; }
    virtual int32_t beginLoadProgram(VstPatchChunkInfo* /*ptr*/) { return 0; }
    virtual bool setProcessPrecision(int32_t /*precision*/) { return false; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }

    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }

    // Host calls.
    VstTimeInfo* getTimeInfo(int32_t filter);
    int32_t getCurrentProcessLevel();
    int32_t getAutomationState();
    int32_t canHostDo(char* text);
    bool sendVstEventsToHost(VstEvents* events);
    bool sizeWindow(int32_t width, int32_t height);
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    bool updateDisplay();
    bool ioChanged();
    double updateSampleRate();
    int32_t updateBlockSize();
    int32_t getInputLatency();
    int32_t getOutputLatency();
    bool getHostProductString(char* text);
    bool getHostVendorString(char* text);
    int32_t getHostVendorVersion();
    int32_t getHostLanguage();
    void* getDirectory();
    intptr_t hostVendorSpecific(int32_t lArg1, intptr_t lArg2, void* ptrArg, float floatArg);
};
