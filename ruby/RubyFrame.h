// The native side of the Frame class for the components that share a Frame with scripts (the
// stream hand-overs to and from Ruby, the external DLL components). A Frame's samples live in a
// record with a lock of its own: every Frame method reads and writes them under it, and so does
// a component that refills the Frame on the audio thread, so no side ever reads a sample array
// that is being refilled or freed.
//
// A component's Frame lives in a cell: its Ruby value, made on the interpreter thread and kept
// as a garbage-collector root, and the record, published only once the Frame exists (until then
// the component hands nothing over).
#pragma once

#include "ruby/RubyValue.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct RubyFrameRecord;

struct RubyFrameCell
{
    RubyValue value = 0;
    std::atomic<RubyFrameRecord*> record{nullptr};
};

// Posts the making of an empty Frame into a new cell (a root from then on) and the publishing
// of its record; the cell is returned even when the host did not make the Frame (its record
// then stays null).
RubyFrameCell* CreateRubyFrameCell();
// Unpublishes the record and posts the release of the root; the cell is freed once that post
// has run (a cell whose release could not run stays allocated, still a root, rather than leave
// the collector a freed address).
void ReleaseRubyFrameCell(RubyFrameCell* cell);

// Any thread, for a record of a live Frame: under the Frame's lock its count becomes `count`
// (new zeroed samples when it changes; none for 0) and fill(samples, count, context) writes
// them. False, the Frame unchanged, when the memory for the new count cannot be had.
bool RefillRubyFrame(RubyFrameRecord* record, int32_t count,
                     void (*fill)(float* samples, int32_t count, void* context), void* context);

// What a Ruby value handed over as samples holds.
enum class RubySamplesKind
{
    None,
    Frame,
    Array
};
// The samples of a value, at most `most` of them into out, *count how many: a Frame's (exactly
// that class) read under its lock, or an Array's elements (a Float its value, an Integer its
// value, a String the number its text begins with, true 1, anything else 0). Interpreter
// thread, or while the interpreter is idle (RubyHost::RunWhileIdle).
RubySamplesKind ReadRubySamples(RubyValue value, float* out, int32_t most, int32_t* count);

// The samples of a Frame (exactly that class), read under its lock into *out; false (out
// unchanged) for any other value. Interpreter thread, or while the interpreter is idle.
bool ReadRubyFrame(RubyValue value, std::vector<float>* out);

// Small Integers as the interpreter tags them (checked in RubyFrame.cpp): these never touch
// the interpreter and may be used on any thread.
inline bool RubyFixnumValue(RubyValue value, long* out)
{
    if ((value & 1) == 0)
        return false;
    *out = static_cast<long>(static_cast<intptr_t>(value) >> 1);
    return true;
}
inline RubyValue RubyFixnumOf(long value)
{
    return (static_cast<RubyValue>(value) << 1) | 1;
}
