# Real MIDI ports: `ctest -L midi_devices`. JACK's registry holds only a few servers, so the
# tests that start one (these and the audio-device tests) run one at a time.
set(test_lock jack)
