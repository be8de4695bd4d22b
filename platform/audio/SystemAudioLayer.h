// The audio driver layer of this system: the multichannel driver on JACK
// (platform/jack/JackAsioHost) and the duplex stream on ALSA (platform/alsa/AlsaDuplexStream).
// The program installs it once at start-up; tests install it themselves or a double of their
// own (SetAudioDriverLayer).
#pragma once

class IAudioDriverLayer;

IAudioDriverLayer& SystemAudioLayer();
// Installs the system layer; answers the layer it replaced.
IAudioDriverLayer* InstallSystemAudioLayer();
