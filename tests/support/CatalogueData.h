// The catalogue's row data read a second time, independently of the replay in
// catalogue/DefinePrimitives.cpp: every entry becomes a small fact (its kind and up to three
// numbers), so tests can count styles, colours and widths and check the string ids the rows
// name against the string table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct CatalogueFact
{
    std::string_view kind;
    std::int64_t a = 0, b = 0, c = 0;
};

// The facts are a constant array: as a vector's initialiser list the thousands of entries cost
// the compiler minutes.
inline std::span<const CatalogueFact> CatalogueFacts()
{
#define ROW(id) {"row", id},
#define STANDARD(nameId) {"standard", nameId},
#define CUSTOM(nameId, x, y, w, h) {"custom", nameId},
#define OPERATOR(in1, in2, out, fill, line, op) {"operator", fill, line},
#define CONVERSION(in, out, text, width) {"conversion", width},
#define ONE_IN_ONE_OUT(in, out, name) {"one-in-one-out"},
#define LABEL_ICON(in, out, name) {"label icon"},
#define EDIT(in, out, colour, name, width) {"edit", width, colour},
#define MODULE_IN(type, name) {"module input"},
#define MODULE_OUT(type, name) {"module output"},
#define SET_BOX(x, y, w, h) {"box"},
#define IN(slot, type, labelId, helpId, extra) {"in", labelId, helpId, extra},
#define OUT(slot, type, labelId, helpId, extra) {"out", labelId, helpId, extra},
#define IN_AT(pos, type) {"in at"},
#define OUT_AT(pos, type) {"out at"},
#define IN_GROUP(first, count, text) {"group"},
#define OUT_GROUP(first, count, text) {"group"},
#define IN_GROUP_ID(first, count, id) {"group id", id},
#define OUT_GROUP_ID(first, count, id) {"group id", id},
#define RECT(x, y, w, h, colour) {"shape"},
#define ROUND_RECT(x, y, w, h, colour) {"shape"},
#define ELLIPSE(x, y, w, h, colour) {"shape"},
#define LINE(x, y, dx, dy, colour, width) {"shape"},
#define TEXT(x, y, w, h, text, size, colour) {"shape"},
#define TEXT_NAME(x, y, w, h, size, colour) {"shape"},
#define AREA(name, x, y, w, h) {"area"},
#define TAG(text) {"tag"},
#define TAG_ID(id) {"tag id", id},
#define WHEN_MODE(filter) {"when", filter},
    enum
    {
        kAllModes,
        kModes34,
        kOtherModes
    };
    static constexpr CatalogueFact facts[] = {
#include "catalogue/PrimitivesPart1.def"
#include "catalogue/PrimitivesPart2.def"
#include "catalogue/PrimitivesPart3.def"
    };
#undef ROW
#undef STANDARD
#undef CUSTOM
#undef OPERATOR
#undef CONVERSION
#undef ONE_IN_ONE_OUT
#undef LABEL_ICON
#undef EDIT
#undef MODULE_IN
#undef MODULE_OUT
#undef SET_BOX
#undef IN
#undef OUT
#undef IN_AT
#undef OUT_AT
#undef IN_GROUP
#undef OUT_GROUP
#undef IN_GROUP_ID
#undef OUT_GROUP_ID
#undef RECT
#undef ROUND_RECT
#undef ELLIPSE
#undef LINE
#undef TEXT
#undef TEXT_NAME
#undef AREA
#undef TAG
#undef TAG_ID
#undef WHEN_MODE
    return facts;
}
