// Build-time writer of the built-in MODULE resources. Every resource is a real module: this
// program builds it out of the library's own components (the factory, the module's
// AddNewComponent and LinkOutputToInput) and writes it with the module's own record writer,
// so a change of the schematic format reaches the resources with the next build. It writes
// one C++ file of byte arrays, compiled into kestrune_module_data (see ModuleResources.h).
//
// What the modules hold:
// - the properties panels 4000 to 4004: the value they exchange with their owner on module
//   input 0 and module output 0 (the drop list also reads the owner's options on input 3), and
//   a face: a "Properties" view receiver, through which the holding module's properties view
//   reaches the panel while it is open, feeding a module GUI with a background and the
//   control: an edit field (4000), a colour swatch that opens the colour dialog, with an
//   alpha field (4001), a button (4002), a check box (4003), a list of the owner's options
//   with the selection highlighted (4004);
// - 4005, the dezipper's inside: the glide and the time edit box between a stream input, a
//   stream output and a time input; while the glide or the edit box has no class the stream
//   passes through;
// - 4500 to 4562, the stand-ins for retired types: the captions, and module connectors in the
//   places where the retired component had its connectors, so that its links land on them.
//   The six that take over an old payload hold the component that reads it, wired to the
//   connectors it serves; "Server", "Client" and the two "XBox360"s hold today's network
//   server, network client and Xbox controller, whose connectors, in their order, are the
//   module's (nothing records the retired ones', so links by index land where today's
//   component has them).
// - the stand-ins of the retired data, memory, file, array, graph and debug types
//   (ReplacementDataModules.cc): today's components between typed connectors,
//   computing what the retired component did (byte and integer readers, the byte writer,
//   text and wave files, wave tables, block converters, stream readers); those whose work no
//   component of today does keep their connectors only, and that file says which and why;
// - the event, value, MIDI, timing and stream stand-ins (ReplacementEventModules.cc) are
//   built of today's components that compute what the caption says: converters, adder,
//   blocker, edge detector, array section, playing state, time info, clock, MIDI to poly
//   voices, LFOs, biquad, counter, ADSRs, envelope follower, the horizontal slider; that file
//   lists each, with the three that keep only their connectors and why.
// A component whose type has no class yet is left out (the generated file lists them), and
// the module keeps the rest; it gets the component by itself once the class exists.
//
// This is a host program built beside the library (hence .cc, outside the library's glob).
#include "platform/app/RunMode.h"
#include "resources/ModuleResources.h"
#include "schematic/CInstModuleGui.h"
#include "tools/resources/ModuleBuilder.h"

#include <cmath>
#include <cstdio>
#include <fstream>

// This program writes the resources; it never reads them.
std::span<const ModuleResource> GetModuleResources()
{
    return {};
}

namespace
{
// ---- the properties panels ----

constexpr int kViewReceiver = 402;
constexpr int kPanelGui = 1191;
constexpr int kViewArea = 420;
constexpr int kFillRect = 218;
constexpr int kMouseArea = 65;
constexpr int kLeftPress = 89; // outputs: x, y, trigger
constexpr int kGuiEdit = 193;  // input 1 area, 5 text shown; output 1 the text
constexpr int kColourDialog = 171;
constexpr int kColourToInt = 223; // output 0 the alpha
constexpr int kBoolNot = 256;
constexpr int kTriggerGate = 1060; // values pass; triggers only while input 1 is true

constexpr const char* kWhite = "(255:255:255:255)";
constexpr const char* kFace = "(255:224:224:224)";
constexpr const char* kButtonFace = "(255:160:160:160)";

// The face of a panel: the receiver the holding module's properties view reaches while the
// panel is open, the panel's module GUI (w x h grid units) behind it, the GUI's own area and a
// background filling it.
struct PanelFace
{
    CInst* gui;
    CInst* area;
};

PanelFace AddPanelFace(ModuleBuilder& b, float w, float h, const char* background)
{
    CInst* receiver = b.Add(kViewReceiver, 2, 30);
    if (receiver)
    {
        receiver->m_caption = "Properties";
        receiver->SetOutputType(0, kConnectorTypeView);
    }
    auto* gui = dynamic_cast<CInstModuleGui*>(b.Add(kPanelGui, 10, 30));
    if (gui)
        gui->SetViewRect(true, Gdiplus::RectF(0, 0, w, h));
    b.Link(receiver, 0, gui, 0);
    CInst* area = b.Add(kViewArea, 20, 30);
    b.Link(gui, 0, area, 0);
    CInst* fill = AddAreaPart(b, gui, kFillRect, area, 30, 30);
    b.Link(TextBox(b, background, 20, 36), 0, fill, 2);
    return {gui, area};
}

// Left presses inside `area` of the face: the press component (x, y, trigger).
CInst* AddPress(ModuleBuilder& b, const PanelFace& face, CInst* area, int x, int y)
{
    CInst* mouse = AddAreaPart(b, face.gui, kMouseArea, area, x, y);
    CInst* press = b.Add(kLeftPress, x + 8, y);
    b.Link(mouse, 0, press, 0);
    return press;
}

// 4000, the edit boxes': the field shows the owner's value as text and hands typed text back.
// Its connectors are String, as the field's own are: a Template one would take the field's type
// at every load, so the stored module would not load back to its own bytes.
void BuildEditPanel(ModuleBuilder& b)
{
    CInst* in = b.AddInput(kConnectorTypeString, 2, 2);
    CInst* out = b.AddOutput(kConnectorTypeString, 50, 2);
    const PanelFace face = AddPanelFace(b, 12, 2, kWhite);
    CInst* field = AddAreaPart(b, face.gui, kGuiEdit, face.area, 30, 2, "Edit Box");
    b.Link(in, 0, field, 5);
    b.Link(field, 1, out, 0);
}

// 4001, the colour component's: a swatch of the owner's colour, which opens the colour dialog
// (starting from that colour) when pressed, and the alpha the chosen colour takes, shown from
// the owner's colour and typed in a field.
void BuildColourPanel(ModuleBuilder& b)
{
    const int colour = ConnectorTypeByName("Colour");
    CInst* in = b.AddInput(colour, 2, 2);
    CInst* out = b.AddOutput(colour, 60, 2);
    const PanelFace face = AddPanelFace(b, 16, 4, kFace);
    CInst* swatchArea = TextBox(b, "0.5,0.5,5,3", 20, 8);
    CInst* swatch = AddAreaPart(b, face.gui, kFillRect, swatchArea, 30, 8, "Colour");
    b.Link(in, 0, swatch, 2);
    CInst* press = AddPress(b, face, swatchArea, 30, 14);
    CInst* dialog = b.Add(kColourDialog, 50, 8);
    b.Link(press, 2, dialog, 0);
    b.Link(in, 0, dialog, 2);
    b.Link(dialog, 0, out, 0);
    CInst* alphaArea = TextBox(b, "6.5,1,9,2", 20, 20);
    CInst* alpha = AddAreaPart(b, face.gui, kGuiEdit, alphaArea, 30, 20, "Alpha Blend (0-255)");
    CInst* split = b.Add(kColourToInt, 20, 26);
    b.Link(in, 0, split, 0);
    b.Link(split, 0, alpha, 5);
    b.Link(alpha, 1, dialog, 1);
}

// 4002, the button trigger's: a press on the button is a trigger for the owner.
void BuildButtonPanel(ModuleBuilder& b)
{
    const int trigger = ConnectorTypeByName("Trigger");
    b.AddInput(trigger, 2, 2);
    CInst* out = b.AddOutput(trigger, 50, 2);
    const PanelFace face = AddPanelFace(b, 8, 3, kButtonFace);
    b.Link(AddPress(b, face, face.area, 30, 2), 2, out, 0);
}

// 4003, the Boolean edit box's: a press answers the opposite of the owner's value. The owner's
// own changes stop at the gate (its values pass, its triggers do not): reaching the output they
// would flip the value back.
void BuildCheckBoxPanel(ModuleBuilder& b)
{
    const int boolean = ConnectorTypeByName("Boolean");
    CInst* in = b.AddInput(boolean, 2, 2);
    CInst* out = b.AddOutput(boolean, 50, 2);
    const PanelFace face = AddPanelFace(b, 8, 3, kFace);
    CInst* blocker = b.Add(kTriggerGate, 10, 2); // input 1 unlinked: closed
    if (blocker)
    {
        // Its connectors take any type; here they carry the owner's Boolean.
        blocker->SetInputType(0, boolean);
        blocker->SetOutputType(0, boolean);
    }
    CInst* flip = b.Add(kBoolNot, 20, 2);
    b.Link(in, 0, blocker, 0);
    b.Link(blocker, 0, flip, 0);
    b.Link(AddPress(b, face, face.area, 30, 8), 2, flip, 0);
    b.Link(flip, 0, out, 0);
}

// 4004, the index selector's: a row two grid units high per option, its text drawn there, the
// owner's selection on a highlight; a press on row k answers k. The owner answers its options,
// joined with ",", on input 3 while the panel is open; inputs 1 and 2 (caption, empty text) are
// not used. A draw loop runs over the options (its end is their count: an array pulled as a
// number answers its length), each pass fetching option k and drawing it in row k. A change of
// the options or of the selection, and a press, redraw the panel. Six rows show; a user who
// makes the panel taller sees more.
void BuildDropListPanel(ModuleBuilder& b)
{
    constexpr int kFloatBox = 11;
    constexpr int kFloatToArea = 54; // inputs x, y, width, height
    constexpr int kMultiply = 56;    // of two Floats
    constexpr int kDrawText = 96;    // inputs 1 area, 2 colour, 3 text, 4 font, 5 format
    constexpr int kDrawLoop = 116;   // inputs 1 start, 2 step, 3 end; output 1 the value
    constexpr int kInvalidate = 132; // input 1: a trigger redraws the view
    constexpr int kFont = 215;       // inputs family, size
    constexpr int kFormat = 216;     // inputs flags, alignment, line alignment
    constexpr int kGetAt = 273;      // inputs array, index, trigger (fetches)
    constexpr int kSplit = 572;      // inputs text, separator
    constexpr float kWidth = 10;
    constexpr float kRow = 2;
    const int text = ConnectorTypeByName("String");
    CInst* selected = b.AddInput(ConnectorTypeByName("Int"), 2, 2);
    CInst* options = nullptr;
    for (int i = 1; i <= 3; ++i)
        options = b.AddInput(text, 2, 2 + 3 * i);
    CInst* out = b.AddOutput(ConnectorTypeByName("Int"), 80, 2);
    const PanelFace face = AddPanelFace(b, kWidth, 6 * kRow, kWhite);
    CInst* width = ConstantBox(b, kFloatBox, kWidth, 10, 44);
    CInst* row = ConstantBox(b, kFloatBox, kRow, 10, 48);
    // The top of row k: k x the row's height.
    auto rowTop = [&](CInst* k, int x, int y)
    {
        CInst* top = b.Add(kMultiply, x, y);
        b.Link(k, 0, top, 0);
        b.Link(row, 0, top, 1);
        return top;
    };

    // The selected row's highlight, in the selector's own outline colour.
    CInst* rowArea = b.Add(kFloatToArea, 30, 40);
    b.Link(rowTop(selected, 20, 40), 0, rowArea, 1);
    b.Link(width, 0, rowArea, 2);
    b.Link(row, 0, rowArea, 3);
    CInst* highlight = AddAreaPart(b, face.gui, kFillRect, rowArea, 40, 40);
    b.Link(TextBox(b, "(255:128:192:128)", 30, 46), 0, highlight, 2);

    // The options' texts, row by row.
    CInst* list = b.Add(kSplit, 10, 14);
    b.Link(options, 0, list, 0);
    b.Link(TextBox(b, ",", 2, 16), 0, list, 1);
    CInst* loop = b.Add(kDrawLoop, 20, 52);
    b.Link(face.gui, 0, loop, 0);
    b.Link(ConstantBox(b, kFloatBox, 1, 10, 54), 0, loop, 2);
    b.Link(list, 0, loop, 3);
    CInst* option = b.Add(kGetAt, 30, 14);
    b.Link(list, 0, option, 0);
    b.Link(loop, 1, option, 1);
    b.Link(loop, 1, option, 2);
    CInst* textArea = b.Add(kFloatToArea, 40, 58);
    b.Link(ConstantBox(b, kFloatBox, 0.5, 30, 58), 0, textArea, 0);
    b.Link(rowTop(loop, 30, 62), 0, textArea, 1);
    b.Link(ConstantBox(b, kFloatBox, kWidth - 1, 30, 66), 0, textArea, 2);
    b.Link(row, 0, textArea, 3);
    CInst* font = b.Add(kFont, 50, 64);
    b.Link(TextBox(b, "Arial", 40, 64), 0, font, 0);
    b.Link(ConstantBox(b, kFloatBox, 1.1, 40, 68), 0, font, 1);
    CInst* format = b.Add(kFormat, 50, 70);
    b.Link(TextBox(b, "NOWRAP", 40, 72), 0, format, 0);
    b.Link(TextBox(b, "CENTER", 40, 76), 0, format, 2);
    CInst* draw = b.Add(kDrawText, 60, 52);
    b.Link(loop, 0, draw, 0);
    b.Link(textArea, 0, draw, 1);
    b.Link(TextBox(b, "(255:0:0:0)", 50, 58), 0, draw, 2);
    b.Link(option, 0, draw, 3);
    b.Link(font, 0, draw, 4);
    b.Link(format, 0, draw, 5);

    // A press at y answers the row y / kRow (the owner reads the float as an integer).
    CInst* press = AddPress(b, face, face.area, 50, 2);
    CInst* pressedRow = b.Add(kMultiply, 70, 2);
    b.Link(press, 1, pressedRow, 0);
    b.Link(ConstantBox(b, kFloatBox, 1 / kRow, 60, 6), 0, pressedRow, 1);
    b.Link(pressedRow, 0, out, 0);
    CInst* redraw = b.Add(kInvalidate, 70, 20);
    b.Link(face.gui, 0, redraw, 0);
    b.Link(selected, 0, redraw, 1);
    b.Link(options, 0, redraw, 1);
    b.Link(press, 2, redraw, 1);
}

struct PanelBuilder
{
    int id;
    const char* caption;
    void (*build)(ModuleBuilder&);
};

const PanelBuilder kPanels[] = {
    {4000, "EditControl", BuildEditPanel},   {4001, "ColourControl", BuildColourPanel},
    {4002, "PushButton", BuildButtonPanel},  {4003, "CheckBox", BuildCheckBoxPanel},
    {4004, "Drop List", BuildDropListPanel},
};

// The stand-ins for retired types. The spare connectors take any type: the links of the old
// component decide what they carry.
constexpr const char* kXboxInputs = "Int Boolean Float Float";
constexpr const char* kXboxOutputs =
    "Boolean Boolean Boolean Boolean Boolean Boolean Boolean Boolean Boolean Boolean Boolean "
    "Boolean Boolean Boolean Boolean Float Float Float Float Float Float";
const Layout kReplacements[] = {
    {4500, "Dummy", "", ""},
    {4501, "ADSR", "StreamBoolean Float Float Float Float", "Stream"},
    {4502, "Slider - Horizontal", "View Float", "View Float"},
    // Today's network server (1115) and client (1116), their connectors the module's, in order.
    {4503, "Server", "String Int String Trigger Trigger String Boolean Trigger Boolean Trigger",
     "Boolean String String Trigger String", 1115, 10, 5},
    {4504, "Client", "String Int Int String Trigger Trigger String Boolean Trigger Boolean Trigger",
     "Boolean String Trigger String", 1116, 11, 4},
    {4505, "Int Add", "Int Int", "Int"},
    {4506, "To PolyInt", "Int", "Poly"},
    {4507, "Float Array to Poly", "FloatArray", "T"},
    {4508, "Int to Float", "Int", "Float"},
    {4509, "Float to Int", "Float", "Int"},
    {4510, "Read Int", "Mem Int", "Int"},
    {4511, "Read Nibbles", "Mem Int", "Int"},
    {4512, "Write Byte", "Mem Int Int", "Trigger"},
    {4513, "Is Playing", "", "Boolean"},
    {4514, "MonoToGraph", "Stream Int", "FloatArray"},
    {4515, "ADSR", "StreamBoolean Float Float Float Float", "Stream"},
    {4516, "ADSR", "StreamBoolean Float Float Float Float", "Stream"},
    {4517, "MIDI to Poly", "Midi", "Poly Poly PolyBoolean"},
    {4518, "RampLFO", "Stream StreamBoolean", "Stream"},
    {4519, "SineLFO", "Stream StreamBoolean", "Stream"},
    {4520, "TimeInfo", "", "Float Float Float Float"},
    {4521, "Down", "Boolean", "Trigger"},
    {4522, "DCounter", "Trigger T T", "StreamDouble"},
    {4523, "Biquad", "Stream Stream", "Stream"},
    {4524, "Clock", "Int Boolean", "Trigger"},
    {4525, "PSection", "FloatArray Int Int", "FloatArray"},
    {4526, "TextFile", "String String Trigger", "String Trigger"},
    {4527, "WFile", "String Trigger Trigger", "Mem"},
    {4528, "GtoF", "FloatArray", "FloatArray"},
    {4529, "Envelope", "Stream Float", "Stream"},
    {4530, "MsgLog", "String Trigger", ""},
    {4531, "ARGBtoBitmap", "T T T", "T"},
    {4532, "BmpToARGB", "T", "T T T"},
    {4533, "Dbg", "T", ""},
    {4534, "Debug", "T", ""},
    {4535, "Graph", "T T", "T"},
    {4536, "1st Channel", "Stream", "Mono"},
    {4537, "Dead Primitive", "", ""},
    {4538, "Table", "FloatArray Trigger", "Mem"},
    {4539, "Mem2FA", "Mem", "FloatArray"},
    {4540, "MemAddress (32Bit ONLY)", "Mem", "Int"},
    {4541, "Read", "Mem Stream", "Stream"},
    {4542, "Read", "FloatArray Stream", "Stream"},
    {4543, "ReadByte", "Mem Int", "Int"},
    {4544, "Wave Array Read", "MemArray Stream", "Stream"},
    {4545, "Wave Array Read", "MemArray Stream", "Stream"},
    {4546, "Table Read", "Mem Stream", "Stream"},
    {4547, "vlcBitmap", "T T", "T"},
    {4548, "VLC", "T T T T", "T T"},
    {4549, "", "", ""},
    {4550, "Crash", "T", ""},
    {4551, "Block (depcrated)", "Float", "Float"},
    {4552, "Chord", "T", "T"},
    {4553, "FFT Display", "T T", "T"},
    // Today's Xbox controller (1093): connected, 14 buttons, thumbsticks and triggers.
    {4554, "XBox360", kXboxInputs, kXboxOutputs, 1093, 4, 21},
    {4555, "XBox360", kXboxInputs, kXboxOutputs, 1093, 4, 21},
    {4556, "GUI (deprecated)", "View Area", "View", 1191, 1, 1},
    {4557, "FFT", "FloatArray FloatArray Trigger", "FloatArray FloatArray", 1195, 3, 2},
    {4558, "iFFT", "FloatArray FloatArray Trigger", "FloatArray FloatArray", 1196, 3, 2},
    {4559, "RealImg", "FloatArray FloatArray Trigger", "FloatArray FloatArray", 1198, 3, 2},
    {4560, "MagPhase", "FloatArray FloatArray Trigger", "FloatArray FloatArray", 1197, 3, 2},
    {4561, "GraphFFT", "FloatArray", "FloatArray FloatArray", 1195, 1, 2},
    {4562, "GraphLines", "View FloatArray", "View"},
};

// The dezipper's inside, in its component order: the glide, the time edit box, the stream
// input, the stream output and the time input (unlinked inside: the dezipper itself reads it).
// The glide goes in only with the edit box that gives it its time: a glide of time 0 would
// jump to every new value at the next multiple of 128 samples, where the straight link
// passes the stream on unchanged.
void BuildDezipper(ModuleBuilder& b)
{
    constexpr int kGlide = 533;
    constexpr int kEditBox = 29;
    CInst* glide = nullptr;
    if (GetFactoryTable().slots[kEditBox])
        glide = b.Add(kGlide, 43, 13);
    CInst* edit = b.Add(kEditBox, 31, 28);
    CInst* in = b.AddInput(ConnectorTypeByName("Stream"), 12, 15);
    CInst* out = b.AddOutput(ConnectorTypeByName("Stream"), 63, 15);
    b.AddInput(ConnectorTypeByName("Int"), 12, 21);
    b.Link(edit, 0, glide, 1);
    b.Link(in, 0, glide, 0);
    b.Link(glide, 0, out, 0);
    if (!glide)
        b.Link(in, 0, out, 0);
}

// A replacement built by its family's builder, or only its connectors.
void BuildReplacement(ModuleBuilder& b, const Layout& layout)
{
    for (auto builders : {EventReplacementBuilders(), DataReplacementBuilders()})
        for (const ReplacementBuilder& r : builders)
            if (r.id == layout.id)
                return r.build(b, layout);
    BuildLayout(b, layout);
}

std::string ByteRows(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char hex[8];
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        std::snprintf(hex, sizeof hex, "0x%02X,", bytes[i]);
        out += (i % 16 == 0 ? "\n    " : " ");
        out += hex;
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: MakeModuleResources ModuleResourceData.cpp\n";
        return 2;
    }
    // The plugin's run mode: settings keep their defaults, whatever the build machine's
    // editor settings say (they change how positions are written).
    SetRunMode(kRunModePlugin);

    std::vector<std::unique_ptr<ModuleBuilder>> modules;
    for (const PanelBuilder& panel : kPanels)
    {
        modules.push_back(std::make_unique<ModuleBuilder>(panel.id, panel.caption, kZoom));
        panel.build(*modules.back());
    }
    modules.push_back(std::make_unique<ModuleBuilder>(4005, "", kZoom));
    BuildDezipper(*modules.back());
    for (const Layout& layout : kReplacements)
    {
        // Two of the envelopes are stored with the next zoom above 8.
        const bool above = layout.id == 4515 || layout.id == 4516;
        modules.push_back(std::make_unique<ModuleBuilder>(
            layout.id, layout.caption, above ? std::nextafterf(kZoom, INFINITY) : kZoom));
        BuildReplacement(*modules.back(), layout);
    }

    std::ostringstream data;
    std::ostringstream table;
    data << "// Generated by MakeModuleResources; do not edit.\n"
         << "#include \"resources/ModuleResources.h\"\n\nnamespace\n{\n";
    for (auto& m : modules)
    {
        data << "// " << m->m_id << " \"" << m->m_module->m_caption.GetString() << "\"";
        for (int type : m->m_missing)
            data << "; holds no component of type " << type << " (no class yet)";
        data << "\nconstexpr uint8_t k" << m->m_id << "[] = {" << ByteRows(m->Write()) << "\n};\n";
        table << "    {" << m->m_id << ", k" << m->m_id << ", sizeof k" << m->m_id << "},\n";
    }
    data << "\nconstexpr ModuleResource kResources[] = {\n"
         << table.str() << "};\n} // namespace\n\n"
         << "std::span<const ModuleResource> GetModuleResources() { return kResources; }\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << data.str();
    if (!file.flush())
    {
        std::cerr << argv[1] << ": cannot write\n";
        return 1;
    }
    return 0;
}
