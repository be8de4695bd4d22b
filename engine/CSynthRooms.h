// The way into CSynth's rooms for the engine root's own files (engine/CSynth*.cpp) and for the
// tests that set up or inspect an engine's state. Every other file calls CSynth's operations;
// keep it that way, so each room changes in one place.
#pragma once

#include "engine/CSynth.h"

struct CSynthRooms
{
    static EngineCore& Core(CSynth& e) { return e.m_core; }
    static const EngineCore& Core(const CSynth& e) { return e.m_core; }
    static EngineDocument& Document(CSynth& e) { return e.m_document; }
    static const EngineDocument& Document(const CSynth& e) { return e.m_document; }
    static EngineEditorLink& Editor(CSynth& e) { return e.m_editor; }
    static const EngineEditorLink& Editor(const CSynth& e) { return e.m_editor; }
    static EngineListenerLists& Listeners(CSynth& e) { return e.m_listeners; }
    static const EngineListenerLists& Listeners(const CSynth& e) { return e.m_listeners; }
    static EngineStreamRunner& Runner(CSynth& e) { return e.m_runner; }
    static const EngineStreamRunner& Runner(const CSynth& e) { return e.m_runner; }
    static EngineMidiTables& Midi(CSynth& e) { return e.m_midi; }
    static const EngineMidiTables& Midi(const CSynth& e) { return e.m_midi; }
    static EngineDevices& Devices(CSynth& e) { return e.m_devices; }
    static const EngineDevices& Devices(const CSynth& e) { return e.m_devices; }
};
