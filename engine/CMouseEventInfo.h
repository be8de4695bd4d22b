// The record in which a mouse event travels to components: built by the sender on its stack
// and handed on by reference or pointer; receivers may change it in place (the result and the
// stop byte), and every later receiver of the same event sees the change.
#pragma once

#include <cstdint>

enum MouseEventKind : int32_t
{
    kMouseLeftDown = 0,
    kMouseLeftUp = 1,
    kMouseCaptureRelease = 2,
    kMouseMove = 3,
    kMouseCapturedMove = 4,
    kMouseRightDown = 5,
    kMouseRightUp = 6,
    kMouseLeftDoubleClick = 7,
    kMouseRightDoubleClick = 8,
    kMouseWheel = 9,
    kMouseWheelCaptured = 10,
};

struct CMouseEventInfo
{
    // x and y in grid units (the view point divided by the zoom).
    CMouseEventInfo(int32_t kind, float x, float y, float zoom)
        : m_kind(kind), m_x(x), m_y(y), m_zoom(zoom)
    {
    }

    int32_t m_kind;
    float m_x;
    float m_y;
    float m_zoom;
    float m_value = 0.0f; // the wheel amount for kinds 9 and 10, else 0
    // The 16-bit result: the byte a component sets to 1 when it took the event, and the byte
    // that keeps the event from the remaining links of an output.
    uint8_t m_result = 0;
    uint8_t m_stop = 0;
};
