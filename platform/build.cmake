# The drawing layer (platform/gdiplus) paints with Cairo and Pango, finds fonts with
# fontconfig and reads and writes images with libpng, libjpeg, giflib and libtiff. Only the
# .cpp files of platform/gdiplus include their headers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_DRAWING REQUIRED IMPORTED_TARGET
  cairo pangocairo fontconfig libpng libjpeg libtiff-4)
find_package(GIF REQUIRED)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_DRAWING GIF::GIF)
# The MIDI ports (platform/midi/RtMidiSystem.cpp) go through RtMidi, over the ALSA sequencer
# or JACK (outputs on JACK through platform/jack/JackMidiOutPort.cpp); only that file includes
# its header.
pkg_check_modules(KESTRUNE_RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_RTMIDI)
# MP3 files (platform/audio/AudioFileReaders.cpp) are decoded by libmpg123; only that file
# includes its header.
pkg_check_modules(KESTRUNE_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_MPG123)

# The audio devices: JACK is the multichannel driver, ALSA the duplex stream. Only
# platform/jack/*.cpp and platform/alsa/*.cpp include their headers.
pkg_check_modules(KESTRUNE_AUDIO REQUIRED IMPORTED_TARGET jack alsa)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_AUDIO)

# The X11 windows (platform/x11) talk to the X server through Xlib, and show their frames
# through shared memory (MIT-SHM, libXext) where the server offers it; the desktop's monitors
# come from XRandR. Only platform/x11/X11Window.cpp, X11Clipboard.cpp, X11Desktop.cpp and
# EditWidget.cpp (its key symbols) include their headers.
pkg_check_modules(KESTRUNE_X11 REQUIRED IMPORTED_TARGET x11 xext xrandr)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_X11)
# Sounds of scripts (platform/sound/SoundPlayer.cpp): libsndfile reads them, ALSA plays them;
# only that file includes their headers (sndfile.h needs no include path of its own).
pkg_check_modules(KESTRUNE_SNDFILE REQUIRED sndfile)
target_link_libraries(kestrune_core PRIVATE ${KESTRUNE_SNDFILE_LINK_LIBRARIES})
# Widening paths by a pen (platform/gdiplus/PathWiden.cpp) uses the Clipper polygon offsetter
# (libpolyclipping); only that file includes its header.
pkg_check_modules(KESTRUNE_CLIPPER REQUIRED IMPORTED_TARGET polyclipping)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_CLIPPER)
# Zip archives of one entry (platform/zip/SingleEntryZip.cpp, the only file that includes the
# minizip headers): the document container's zips and the zipped schematics the goal reader
# opens.
pkg_check_modules(KESTRUNE_MINIZIP REQUIRED IMPORTED_TARGET minizip zlib)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_MINIZIP)
# HID devices (platform/hid/HidapiBackend.cpp, the only file that includes its header): hidapi
# over the kernel's hidraw nodes.
pkg_check_modules(KESTRUNE_HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_HIDAPI)
# LabJack U3 devices (platform/labjack/LibusbU3Bus.cpp, the only file that includes its
# header): the stand-in of the UD driver's calls speaks to them over libusb-1.0.
pkg_check_modules(KESTRUNE_LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_LIBUSB)
